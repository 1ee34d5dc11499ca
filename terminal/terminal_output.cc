/*
 * Repeats write until no bytes are left, and sleeps in poll, without a time limit, while a
 * non-blocking descriptor is full.
 */
#include "terminal/terminal_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kestro {
namespace {

// 0 once `fd` takes bytes again, or why it never will.
int WaitUntilWritable(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  while (::poll(&writable, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  if ((writable.revents & POLLOUT) != 0) return 0;
  return (writable.revents & POLLERR) != 0 ? EPIPE : EIO;
}

}  // namespace

int WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      // After a write that took 4 of 10 bytes, the next one starts at the fifth.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return EIO;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Once the descriptor is writable, the loop retries the same bytes.
      if (const int error = WaitUntilWritable(fd); error != 0) return error;
    } else {
      return errno;
    }
  }
  return 0;
}

}  // namespace kestro
