#ifndef KESTRO_TESTS_SUPPORT_PTY_PAIR_H_
#define KESTRO_TESTS_SUPPORT_PTY_PAIR_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "support/terminal_io.h"
#include "support/vterm_screen.h"

namespace kestro::test_support {

// A pseudo-terminal in the test process: code under test writes to and
// reads from `terminal_fd()` as it would from its terminal; the test plays
// the user on the other side.
class PtyPair {
 public:
  PtyPair(int columns, int rows) {
    winsize size{static_cast<unsigned short>(rows),
                 static_cast<unsigned short>(columns), 0, 0};
    if (openpty(&controller_, &terminal_, nullptr, nullptr, &size) != 0 ||
        pipe(stop_) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    // A frame is larger than the terminal's buffer: the output has to be
    // read while it is written.
    reader_ = std::thread([this] { ReadOutput(); });
  }
  ~PtyPair() {
    if (reader_.joinable()) {
      close(stop_[1]);
      reader_.join();
      close(stop_[0]);
    }
    close(controller_);
    close(terminal_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int terminal_fd() const { return terminal_; }

  termios Modes() const {
    termios modes{};
    tcgetattr(terminal_, &modes);
    return modes;
  }

  void Resize(int columns, int rows) {
    winsize size{static_cast<unsigned short>(rows),
                 static_cast<unsigned short>(columns), 0, 0};
    ioctl(controller_, TIOCSWINSZ, &size);
  }

  void Type(std::string_view keys) {
    ASSERT_EQ(write(controller_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Everything written to the terminal since the last call. A marker
  // written behind it shows where it ends, since a pseudo-terminal passes
  // bytes on a little later.
  std::string Output() {
    const std::string marker = WriteSyncMarker(terminal_, ++markers_);
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t end = std::string::npos;
    const bool arrived = arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
      end = output_.find(marker);
      return end != std::string::npos;
    });
    if (!arrived) {
      ADD_FAILURE() << "the output did not come through";
      return std::exchange(output_, {});
    }
    std::string bytes = output_.substr(0, end);
    output_.erase(0, end + marker.size());
    return bytes;
  }

  // The output so far, shown on `screen`.
  void ShowOn(VtermScreen& screen) { screen.Feed(Output()); }

  // Waits until typed keys have come through to the program's side.
  bool InputArrived() {
    pollfd readable{terminal_, POLLIN, 0};
    return poll(&readable, 1, 10'000) == 1;
  }

  // Reads what was typed on the terminal and not yet read; in canonical mode
  // an unfinished line counts once it was pushed.
  std::string UnreadInput() { return TakeUnreadInput(terminal_); }

 private:
  void ReadOutput() {
    for (;;) {
      pollfd fds[2] = {{controller_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      char buffer[8192];
      const ssize_t n = read(controller_, buffer, sizeof buffer);
      if (n <= 0) return;
      const std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
      arrived_.notify_all();
    }
  }

  int controller_ = -1;
  int terminal_ = -1;
  int stop_[2] = {-1, -1};
  int markers_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;  // read, not yet taken
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_PTY_PAIR_H_
