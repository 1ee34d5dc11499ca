// kestro_run_timer: runs one command and prints its wall-clock seconds, its
// peak resident set size in KiB and its exit status on one line:
//   kestro_run_timer [--cwd DIR] [--in FILE] [--out FILE] [--err FILE] --
//   CMD...
// The redirections and the directory apply to the command only, so no shell
// sits between the clock and the command. Exits with the command's status
// (128 + signal number for a command killed by a signal).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::bench {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 127;

struct Invocation {
  std::string cwd;
  std::string in;
  std::string out;
  std::string err;
  std::vector<char*> command;  // null-terminated
};

bool ParseInvocation(int argc, char** argv, Invocation& invocation) {
  int i = 1;
  for (; i + 1 < argc && std::string_view(argv[i]) != "--"; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--cwd") {
      invocation.cwd = argv[i + 1];
    } else if (name == "--in") {
      invocation.in = argv[i + 1];
    } else if (name == "--out") {
      invocation.out = argv[i + 1];
    } else if (name == "--err") {
      invocation.err = argv[i + 1];
    } else {
      return false;
    }
  }
  if (i >= argc || std::string_view(argv[i]) != "--" || i + 1 >= argc) {
    return false;
  }
  invocation.command.assign(argv + i + 1, argv + argc);
  invocation.command.push_back(nullptr);
  return true;
}

double Seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

bool Redirect(const std::string& name, int fd, int flags) {
  if (name.empty()) return true;
  const int opened = open(name.c_str(), flags | O_CLOEXEC, 0644);
  return opened >= 0 && dup2(opened, fd) >= 0;
}

[[noreturn]] void RunChild(const Invocation& invocation) {
  const int write_flags = O_WRONLY | O_CREAT | O_TRUNC;
  if ((!invocation.cwd.empty() && chdir(invocation.cwd.c_str()) != 0) ||
      !Redirect(invocation.in, STDIN_FILENO, O_RDONLY) ||
      !Redirect(invocation.out, STDOUT_FILENO, write_flags) ||
      !Redirect(invocation.err, STDERR_FILENO, write_flags)) {
    std::fprintf(stderr, "kestro_run_timer: %s\n", std::strerror(errno));
    _exit(kExitCannotRun);
  }
  execvp(invocation.command[0], invocation.command.data());
  std::fprintf(stderr, "kestro_run_timer: %s: %s\n", invocation.command[0],
               std::strerror(errno));
  _exit(kExitCannotRun);
}

int Main(int argc, char** argv) {
  Invocation invocation;
  if (!ParseInvocation(argc, argv, invocation)) {
    std::fputs(
        "usage: kestro_run_timer [--cwd DIR] [--in FILE] [--out FILE] "
        "[--err FILE] -- COMMAND [ARG...]\n",
        stderr);
    return kExitUsage;
  }
  std::fflush(nullptr);
  const double start = Seconds();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("kestro_run_timer: fork");
    return kExitCannotRun;
  }
  if (child == 0) RunChild(invocation);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("kestro_run_timer: wait4");
      return kExitCannotRun;
    }
  }
  const double elapsed = Seconds() - start;
  const int code =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %ld %d\n", elapsed, usage.ru_maxrss, code);
  return code;
}

}  // namespace
}  // namespace kestro::bench

int main(int argc, char** argv) { return kestro::bench::Main(argc, argv); }
