#ifndef KESTRO_TESTS_SUPPORT_RUN_BINARY_H_
#define KESTRO_TESTS_SUPPORT_RUN_BINARY_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kestro::test_support {

struct BinaryResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
  long max_resident_kib = 0;  // peak resident memory of the child
};

inline std::string SlurpFd(int fd) {
  std::string text;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Runs `binary` with `arguments` in the current directory, standard input
// from /dev/null and standard output and error into anonymous files, so
// that the program sees no terminal, as under cron.
// `in_child` runs in the child just before the program starts, to set a
// limit or drop privileges.
inline BinaryResult RunBinary(const std::string& binary,
                              const std::vector<std::string>& arguments,
                              const std::function<void()>& in_child = {}) {
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  BinaryResult result;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    if (in_child) in_child();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : arguments)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.max_resident_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = SlurpFd(fileno(out));
  result.err = SlurpFd(fileno(err));
  fclose(out);
  fclose(err);
  return result;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_RUN_BINARY_H_
