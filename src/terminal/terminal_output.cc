#include "terminal/terminal_output.h"

#include <limits.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace kestro {
namespace {

// Why a descriptor that polled without POLLOUT will take nothing.
int NotWritable(short revents) {
  return (revents & POLLERR) != 0 ? EPIPE : EIO;
}

// 0 once `fd` takes bytes again, or why it never will.
int WaitUntilWritable(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  while (::poll(&writable, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  if ((writable.revents & POLLOUT) != 0) return 0;
  return NotWritable(writable.revents);
}

std::int64_t MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return EIO;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (const int error = WaitUntilWritable(fd); error != 0) return error;
    } else {
      return errno;
    }
  }
  return 0;
}

// A descriptor that polls writable may still block a write larger than the
// room it has; a pipe's has room for PIPE_BUF bytes at least, so no more
// than that goes to one write.
int WriteWithin(int fd, std::string_view bytes, int timeout_ms) {
  const std::int64_t deadline = MonotonicMs() + std::max(timeout_ms, 0);
  while (!bytes.empty()) {
    pollfd writable{fd, POLLOUT, 0};
    const auto left = std::max<std::int64_t>(deadline - MonotonicMs(), 0);
    const int ready = ::poll(&writable, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    if ((writable.revents & POLLOUT) == 0) return NotWritable(writable.revents);
    const ssize_t n = ::write(fd, bytes.data(),
                              std::min<std::size_t>(bytes.size(), PIPE_BUF));
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return EIO;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno;
    }
  }
  return 0;
}

}  // namespace kestro
