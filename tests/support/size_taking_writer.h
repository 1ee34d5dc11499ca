#ifndef KESTRO_TESTS_SUPPORT_SIZE_TAKING_WRITER_H_
#define KESTRO_TESTS_SUPPORT_SIZE_TAKING_WRITER_H_

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "support/shared_child.h"

namespace kestro::test_support {

// How a DOS program in an emulator adds a line to a log: it opens the log
// by name for reading and writing (no O_APPEND), takes its size and writes
// there, or, over an end-of-file mark, where that mark stands, the line
// followed by a new mark.
enum class SizeTaking {
  kAtTheSize,
  kOverTheEndMark,
};

// A child process that writes one line after another that way, `pause`
// apart, until it is stopped. Line k (from 0) is `line(k)` and CR LF; a
// line whose open fails is counted and tried again, so the lines that
// reached the log are always 0 to written() - 1.
class SizeTakingWriter {
 public:
  SizeTakingWriter(std::string log_name, SizeTaking how,
                   std::function<std::string(unsigned)> line,
                   std::chrono::microseconds pause)
      : shared_(new (MapShared(sizeof(Shared))) Shared) {
    pid_ = fork();
    if (pid_ == 0) {
      Write(log_name, how, line, pause);
      _exit(0);
    }
  }
  ~SizeTakingWriter() {
    Stop();
    munmap(shared_, sizeof(Shared));
  }
  SizeTakingWriter(const SizeTakingWriter&) = delete;
  SizeTakingWriter& operator=(const SizeTakingWriter&) = delete;

  unsigned written() const { return shared_->written.load(); }
  unsigned failed_opens() const { return shared_->failed_opens.load(); }
  // Ends the writer after the line it is writing; false when it had ended
  // on its own, on a write that did not take the whole line.
  bool Stop() {
    if (pid_ <= 0) return true;
    shared_->stop.store(true);
    return ReapChild(pid_);
  }

 private:
  struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<unsigned> written{0};
    std::atomic<unsigned> failed_opens{0};
  };

  static bool WriteOne(int fd, SizeTaking how, std::string text) {
    struct stat status;
    if (fstat(fd, &status) != 0) return false;
    off_t at = status.st_size;
    if (how == SizeTaking::kOverTheEndMark) {
      char last = 0;
      if (at > 0 && pread(fd, &last, 1, at - 1) == 1 && last == '\x1a') --at;
      text += '\x1a';
    }
    return pwrite(fd, text.data(), text.size(), at) ==
           static_cast<ssize_t>(text.size());
  }

  void Write(const std::string& log_name, SizeTaking how,
             const std::function<std::string(unsigned)>& line,
             std::chrono::microseconds pause) {
    while (!shared_->stop.load()) {
      const int fd = open(log_name.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) {
        ++shared_->failed_opens;
      } else {
        const bool whole =
            WriteOne(fd, how, line(shared_->written.load()) + "\r\n");
        close(fd);
        if (!whole) _exit(1);
        ++shared_->written;
      }
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
  }

  Shared* shared_;
  pid_t pid_ = -1;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_SIZE_TAKING_WRITER_H_
