#ifndef KESTRO_TESTS_SUPPORT_HOLDING_PROCESS_H_
#define KESTRO_TESTS_SUPPORT_HOLDING_PROCESS_H_

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "support/shared_child.h"

namespace kestro::test_support {

// A program that keeps a file open, as a DOS emulator keeps the handle of a
// DOS program's log: a child process, named `name`, that opens the file
// once with `flags` and, with a line given, writes one every `pause` (each
// in one write, at its own offset unless `flags` hold O_APPEND), until
// Close. Line k (from 0) is `line(k)` followed by CR LF.
class HoldingProcess {
 public:
  struct Options {
    std::string path;
    int flags = O_WRONLY | O_APPEND;
    std::string name = "dosemu";
    std::function<std::string(unsigned)> line;  // none: it only holds
    std::chrono::milliseconds pause{50};
  };

  explicit HoldingProcess(const Options& options)
      : shared_(new (MapShared(sizeof(Shared))) Shared) {
    pid_ = fork();
    if (pid_ == 0) _exit(Hold(options));
  }
  ~HoldingProcess() {
    Close();
    munmap(shared_, sizeof(Shared));
  }
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True once the file is open; false when the child ended first.
  bool WaitUntilOpen() const {
    while (!shared_->open.load()) {
      if (shared_->ended.load()) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }
  unsigned written() const { return shared_->written.load(); }
  // Closes the file after the line being written, and ends the child; true
  // when every line went out whole.
  bool Close() {
    if (pid_ <= 0) return true;
    shared_->close.store(true);
    return ReapChild(pid_);
  }

 private:
  struct Shared {
    std::atomic<bool> open{false};
    std::atomic<bool> close{false};
    std::atomic<bool> ended{false};
    std::atomic<unsigned> written{0};
  };
  int Hold(const Options& options) {
    prctl(PR_SET_NAME, options.name.c_str());
    const int fd = open(options.path.c_str(), options.flags | O_CLOEXEC);
    if (fd < 0) {
      shared_->ended.store(true);
      return 2;
    }
    if ((options.flags & O_APPEND) == 0) lseek(fd, 0, SEEK_END);
    shared_->open.store(true);
    while (!shared_->close.load()) {
      if (options.line) {
        const std::string text = options.line(written()) + "\r\n";
        if (write(fd, text.data(), text.size()) !=
            static_cast<ssize_t>(text.size())) {
          return 1;
        }
        ++shared_->written;
      }
      std::this_thread::sleep_for(options.pause);
    }
    close(fd);
    return 0;
  }

  Shared* shared_;
  pid_t pid_ = -1;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_HOLDING_PROCESS_H_
