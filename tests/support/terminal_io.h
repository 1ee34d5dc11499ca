#ifndef KESTRO_TESTS_SUPPORT_TERMINAL_IO_H_
#define KESTRO_TESTS_SUPPORT_TERMINAL_IO_H_

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace kestro::test_support {

// A harmless sequence (it sets the window title) written on a terminal
// behind a program's output: once it comes out at the other side,
// everything before it has too.
// Returns the marker written.
inline std::string WriteSyncMarker(int terminal_fd, int number) {
  const std::string marker =
      "\x1b]2;kestro-sync-" + std::to_string(number) + "\x07";
  if (write(terminal_fd, marker.data(), marker.size()) !=
      static_cast<ssize_t>(marker.size())) {
    ADD_FAILURE() << "cannot write the marker";
  }
  return marker;
}

// Reads what was typed on the terminal and not read by the program. In
// canonical mode an unfinished line counts once it was pushed.
inline std::string TakeUnreadInput(int terminal_fd) {
  std::string bytes;
  pollfd readable{terminal_fd, POLLIN, 0};
  while (poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN)) {
    char buffer[256];
    const ssize_t n = read(terminal_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_TERMINAL_IO_H_
