// kestro_run_timer: runs one command and prints, on one line,
//   WALL USER SYSTEM PEAK_KIB STATUS TERMINAL_BYTES SETTLE
// its wall-clock seconds, its user and system CPU seconds and its peak
// resident set size in KiB (from wait4, so including the children it waited
// for), its exit status, the bytes it sent to its pseudo-terminal (0 without
// --pty) and the seconds the untimed --settle took.
//   kestro_run_timer [--cwd DIR] [--in FILE] [--out FILE] [--err FILE]
//                    [--settle GIB] [--pty COLSxROWS [--pty-log FILE]]
//                    -- CMD...
// The redirections and the directory apply to the command only, so no shell
// sits between the clock and the command.
// --settle GIB allocates that much anonymous memory, writes to every page of
// it and frees it before the clock starts. On a virtual machine whose free
// memory goes back to the host, the first write to a page the host no longer
// backs is slow; after the settle the command's new page cache comes from
// pages that are backed, whatever ran before.
// --pty gives the command a new pseudo-terminal of that size as its
// controlling terminal and its standard streams (before the redirections);
// the timer reads everything the command writes to it, as a terminal would,
// counts it and, with --pty-log, keeps a copy.
// Exits with the command's status (128 + signal number for a command killed
// by a signal).

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::bench {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 127;
constexpr double kMaxSettleGib = 256;
constexpr double kBytesPerGib = 1024.0 * 1024.0 * 1024.0;

struct Invocation {
  std::string cwd;
  std::string in;
  std::string out;
  std::string err;
  double settle_gib = 0;
  winsize pty_size{};  // ws_col 0: no pseudo-terminal
  std::string pty_log;
  std::vector<char*> command;  // null-terminated
};

bool ParseNumber(std::string_view text, auto& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

bool ParseSettle(std::string_view text, double& gib) {
  return ParseNumber(text, gib) && std::isfinite(gib) && gib >= 0 &&
         gib <= kMaxSettleGib;
}

// "80x25": columns, then rows.
bool ParsePtySize(std::string_view text, winsize& size) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return false;
  return ParseNumber(text.substr(0, x), size.ws_col) &&
         ParseNumber(text.substr(x + 1), size.ws_row) && size.ws_col > 0 &&
         size.ws_row > 0;
}

bool ParseOption(std::string_view name, const char* value,
                 Invocation& invocation) {
  if (name == "--cwd") {
    invocation.cwd = value;
  } else if (name == "--in") {
    invocation.in = value;
  } else if (name == "--out") {
    invocation.out = value;
  } else if (name == "--err") {
    invocation.err = value;
  } else if (name == "--settle") {
    return ParseSettle(value, invocation.settle_gib);
  } else if (name == "--pty") {
    return ParsePtySize(value, invocation.pty_size);
  } else if (name == "--pty-log") {
    invocation.pty_log = value;
  } else {
    return false;
  }
  return true;
}

bool ParseInvocation(int argc, char** argv, Invocation& invocation) {
  int i = 1;
  for (; i + 1 < argc && std::string_view(argv[i]) != "--"; i += 2) {
    if (!ParseOption(argv[i], argv[i + 1], invocation)) return false;
  }
  if (i >= argc || std::string_view(argv[i]) != "--" || i + 1 >= argc) {
    return false;
  }
  if (!invocation.pty_log.empty() && invocation.pty_size.ws_col == 0) {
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

double CpuSeconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
}

// Writes to every page of `gib` GiB of fresh anonymous memory and unmaps it,
// so that it is free again, and not part of the command's peak, when the
// command starts.
bool Settle(double gib) {
  const auto bytes = static_cast<std::size_t>(gib * kBytesPerGib);
  if (bytes == 0) return true;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  auto* bytes_of = static_cast<volatile unsigned char*>(memory);
  for (std::size_t offset = 0; offset < bytes; offset += page) {
    bytes_of[offset] = 1;
  }
  return munmap(memory, bytes) == 0;
}

struct Terminal {
  int master = -1;
  int slave = -1;
};

// The slave stays open in the timer until the command has its own copy, so
// that the master never reads as hung up before the command starts.
bool OpenTerminal(const winsize& size, Terminal& terminal) {
  terminal.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal.master < 0 || grantpt(terminal.master) != 0 ||
      unlockpt(terminal.master) != 0 ||
      ioctl(terminal.master, TIOCSWINSZ, &size) != 0) {
    return false;
  }
  char name[128];
  if (ptsname_r(terminal.master, name, sizeof name) != 0) return false;
  terminal.slave = open(name, O_RDWR | O_NOCTTY);
  return terminal.slave >= 0;
}

// In the command's process: a session of its own with the terminal as its
// controlling terminal and standard streams.
bool AttachTerminal(const Terminal& terminal) {
  if (setsid() < 0 || ioctl(terminal.slave, TIOCSCTTY, 0) != 0) return false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (dup2(terminal.slave, fd) < 0) return false;
  }
  return terminal.slave <= STDERR_FILENO || close(terminal.slave) == 0;
}

bool Redirect(const std::string& name, int fd, int flags) {
  if (name.empty()) return true;
  const int opened = open(name.c_str(), flags | O_CLOEXEC, 0644);
  return opened >= 0 && dup2(opened, fd) >= 0;
}

[[noreturn]] void RunChild(const Invocation& invocation,
                           const Terminal& terminal) {
  const int write_flags = O_WRONLY | O_CREAT | O_TRUNC;
  if ((terminal.slave >= 0 && !AttachTerminal(terminal)) ||
      (!invocation.cwd.empty() && chdir(invocation.cwd.c_str()) != 0) ||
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

// Reads the terminal until the last process holding it has closed it
// (EIO); returns the bytes read, and copies them to `log` if it is open.
std::uint64_t DrainTerminal(int master, int log) {
  std::uint64_t total = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(master, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return total;
    total += static_cast<std::uint64_t>(got);
    if (log >= 0 && write(log, buffer.data(), static_cast<size_t>(got)) < 0) {
      std::perror("kestro_run_timer: --pty-log");
      close(log);
      log = -1;
    }
  }
}

int Fail(const char* what) {
  std::perror(what);
  return kExitCannotRun;
}

int Main(int argc, char** argv) {
  Invocation invocation;
  if (!ParseInvocation(argc, argv, invocation)) {
    std::fputs(
        "usage: kestro_run_timer [--cwd DIR] [--in FILE] [--out FILE] "
        "[--err FILE] [--settle GIB] [--pty COLSxROWS [--pty-log FILE]] "
        "-- COMMAND [ARG...]\n",
        stderr);
    return kExitUsage;
  }
  Terminal terminal;
  const bool wants_terminal = invocation.pty_size.ws_col > 0;
  if (wants_terminal && !OpenTerminal(invocation.pty_size, terminal)) {
    return Fail("kestro_run_timer: pseudo-terminal");
  }
  int log = -1;
  if (!invocation.pty_log.empty()) {
    log = open(invocation.pty_log.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) return Fail("kestro_run_timer: --pty-log");
  }
  const double settle_start = Seconds();
  if (!Settle(invocation.settle_gib)) return Fail("kestro_run_timer: settle");
  const double settle_seconds = Seconds() - settle_start;

  std::fflush(nullptr);
  const double start = Seconds();
  const pid_t child = fork();
  if (child < 0) return Fail("kestro_run_timer: fork");
  if (child == 0) RunChild(invocation, terminal);
  std::uint64_t terminal_bytes = 0;
  if (wants_terminal) {
    close(terminal.slave);
    terminal_bytes = DrainTerminal(terminal.master, log);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return Fail("kestro_run_timer: wait4");
  }
  const double elapsed = Seconds() - start;
  const int code =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %.6f %.6f %ld %d %llu %.3f\n", elapsed,
              CpuSeconds(usage.ru_utime), CpuSeconds(usage.ru_stime),
              usage.ru_maxrss, code,
              static_cast<unsigned long long>(terminal_bytes), settle_seconds);
  return code;
}

}  // namespace
}  // namespace kestro::bench

int main(int argc, char** argv) { return kestro::bench::Main(argc, argv); }
