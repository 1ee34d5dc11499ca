#ifndef KESTRO_TESTS_SUPPORT_RUN_BINARY_H_
#define KESTRO_TESTS_SUPPORT_RUN_BINARY_H_

#include <fcntl.h>
#include <signal.h>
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
  int signal = 0;      // the signal it died of, if it did
  std::string out;
  std::string err;
  long max_resident_kib = 0;  // peak resident memory of the child
};

// Everything the file holds, read without moving the offset that it shares
// with a child still writing to it.
inline std::string SlurpFd(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = pread(fd, buffer, sizeof buffer,
                    static_cast<off_t>(text.size()))) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// `binary` with `arguments` as a child process in the current directory,
// standard input from /dev/null and standard output and error into
// anonymous files, so that the program sees no terminal, as under cron.
// `prepare`, when given, runs in the child just before the program (to take
// on another user, say); when it returns false the child ends with 126.
class BinaryProcess {
 public:
  BinaryProcess(const std::string& binary,
                const std::vector<std::string>& arguments,
                const std::function<bool()>& prepare = {})
      : out_(tmpfile()), err_(tmpfile()) {
    pid_ = fork();
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(fileno(out_), 1);
      dup2(fileno(err_), 2);
      if (prepare && !prepare()) _exit(126);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(binary.c_str()));
      for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
  }
  // A child still running when the test ends is killed, so that a failed
  // test leaves no process behind.
  ~BinaryProcess() {
    if (!reaped_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fclose(out_);
    fclose(err_);
  }
  BinaryProcess(const BinaryProcess&) = delete;
  BinaryProcess& operator=(const BinaryProcess&) = delete;

  // What the program has written to standard error so far.
  std::string ErrSoFar() const { return SlurpFd(fileno(err_)); }

  // Stops the program where it is (SIGSTOP) and returns once it stands
  // still; false when it had already ended.
  bool Stop() {
    if (reaped_) return false;
    kill(pid_, SIGSTOP);
    int status = 0;
    if (wait4(pid_, &status, WUNTRACED, &usage_) != pid_) return false;
    if (WIFSTOPPED(status)) return true;
    reaped_ = true;
    status_ = status;
    return false;
  }
  void Continue() { kill(pid_, SIGCONT); }
  void Signal(int signal_number) { kill(pid_, signal_number); }

  // True once the program has ended; never waits.
  bool Ended() {
    if (!reaped_ && wait4(pid_, &status_, WNOHANG, &usage_) == pid_) {
      reaped_ = true;
    }
    return reaped_;
  }

  // Waits for the program to end.
  BinaryResult Wait() {
    if (!reaped_) {
      wait4(pid_, &status_, 0, &usage_);
      reaped_ = true;
    }
    BinaryResult result;
    result.max_resident_kib = usage_.ru_maxrss;
    if (WIFEXITED(status_)) result.exit_code = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    result.out = SlurpFd(fileno(out_));
    result.err = SlurpFd(fileno(err_));
    return result;
  }

 private:
  FILE* out_;
  FILE* err_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  rusage usage_{};
};

// Runs `binary` as a BinaryProcess to its end.
// Runs it to its end; `prepare` as for BinaryProcess.
inline BinaryResult RunBinary(const std::string& binary,
                              const std::vector<std::string>& arguments,
                              const std::function<bool()>& prepare = {}) {
  return BinaryProcess(binary, arguments, prepare).Wait();
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_RUN_BINARY_H_
