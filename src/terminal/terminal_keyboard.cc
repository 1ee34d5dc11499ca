/*
 * Polls for and reads single key bytes without waiting in KeyWaiting; both methods share ended_,
 * which is never reset.
 */
#include "terminal/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kestro {

bool TerminalKeyboard::KeyWaiting() {
  if (ended_) return false;
  pollfd input{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&input, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  // Tested before hang-up, so bytes still queued are read first.
  if (input.revents & POLLIN) return true;
  ended_ = true;  // hung up or not readable at all
  return false;
}

int TerminalKeyboard::TakeKey() {
  if (ended_) return 0;
  unsigned char key = 0;
  ssize_t n;
  do {
    n = ::read(fd_, &key, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) return key;
  // Having no byte yet is not an end.
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ended_ = true;
  return 0;
}

}  // namespace kestro
