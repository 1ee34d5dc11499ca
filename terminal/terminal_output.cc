#include "terminal/terminal_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kestro {
namespace {

bool WaitUntilWritable(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  while (::poll(&writable, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return (writable.revents & POLLOUT) != 0;
}

}  // namespace

void WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitUntilWritable(fd)) return;
    } else {
      return;
    }
  }
}

}  // namespace kestro
