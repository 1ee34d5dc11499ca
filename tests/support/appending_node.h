#ifndef KESTRO_TESTS_SUPPORT_APPENDING_NODE_H_
#define KESTRO_TESTS_SUPPORT_APPENDING_NODE_H_

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>

#include "support/shared_child.h"

namespace kestro::test_support {

// How a node adds its line: with O_APPEND, or as a DOS program in an
// emulator does, opening the log by name for reading and writing, taking
// its size and writing there, or, over an end-of-file mark, where that
// mark stands, the line followed by a new mark.
enum class NodeWrites {
  kAppending,
  kAtTheSize,
  kOverTheEndMark,
};

// A board node at work: a child process that appends one line to a log
// after another, `pause` apart, each time as a node does, with open
// (never creating the log), one write of the whole line and close, until
// it is stopped. Line k (from 0) is `line(k)` followed by CR LF; a line
// whose open fails is counted and tried again, so the lines that reached a
// file are always 0 to appended() - 1. With `hold_up_to`, the node waits a
// while between its open and its write, from none to that long, as a node
// that opens its log before it has the line ready.
class AppendingNode {
 public:
  AppendingNode(std::string log_name, std::function<std::string(unsigned)> line,
                std::chrono::microseconds pause,
                std::chrono::microseconds hold_up_to = {},
                NodeWrites how = NodeWrites::kAppending)
      : shared_(new (MapShared(sizeof(Shared))) Shared) {
    pid_ = fork();
    if (pid_ == 0) {
      Append(log_name, line, pause, hold_up_to, how);
      _exit(0);
    }
  }
  ~AppendingNode() {
    Stop();
    munmap(shared_, sizeof(Shared));
  }
  AppendingNode(const AppendingNode&) = delete;
  AppendingNode& operator=(const AppendingNode&) = delete;

  // Lines written so far.
  unsigned appended() const { return shared_->appended.load(); }
  // Tries at a moment when the log's name did not lead to a file.
  unsigned failed_opens() const { return shared_->failed_opens.load(); }
  // Ends the node after the line it is writing; false when it had ended
  // on its own, on a write that did not take the whole line.
  bool Stop() {
    if (pid_ <= 0) return true;
    shared_->stop.store(true);
    return ReapChild(pid_);
  }

 private:
  // Lock-free atomics in a shared mapping: the child counts, the test reads.
  struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<unsigned> appended{0};
    std::atomic<unsigned> failed_opens{0};
  };
  static bool WriteLine(int fd, NodeWrites how, std::string text) {
    if (how == NodeWrites::kAppending) {
      return write(fd, text.data(), text.size()) ==
             static_cast<ssize_t>(text.size());
    }
    struct stat status;
    if (fstat(fd, &status) != 0) return false;
    off_t at = status.st_size;
    if (how == NodeWrites::kOverTheEndMark) {
      char last = 0;
      if (at > 0 && pread(fd, &last, 1, at - 1) == 1 && last == '\x1a') --at;
      text += '\x1a';
    }
    return pwrite(fd, text.data(), text.size(), at) ==
           static_cast<ssize_t>(text.size());
  }

  void Append(const std::string& log_name,
              const std::function<std::string(unsigned)>& line,
              std::chrono::microseconds pause,
              std::chrono::microseconds hold_up_to, NodeWrites how) {
    std::minstd_rand random(static_cast<unsigned>(getpid()));
    const int flags =
        how == NodeWrites::kAppending ? O_WRONLY | O_APPEND : O_RDWR;
    while (!shared_->stop.load()) {
      const std::string text = line(shared_->appended.load()) + "\r\n";
      const int fd = open(log_name.c_str(), flags | O_CLOEXEC);
      if (fd < 0) {
        ++shared_->failed_opens;
      } else {
        if (hold_up_to.count() > 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(
              random() % static_cast<unsigned>(hold_up_to.count() + 1)));
        }
        const bool whole = WriteLine(fd, how, text);
        close(fd);
        if (!whole) _exit(1);
        ++shared_->appended;
      }
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
  }

  Shared* shared_;
  pid_t pid_ = -1;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_APPENDING_NODE_H_
