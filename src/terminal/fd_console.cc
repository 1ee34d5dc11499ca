#include "terminal/fd_console.h"

#include <cerrno>

#include "terminal/sgr.h"
#include "terminal/terminal_output.h"

namespace kestro {

FdConsole::FdConsole(int fd, bool is_terminal, bool colour, int write_bound_ms)
    : fd_(fd),
      is_terminal_(is_terminal),
      colour_(colour),
      write_bound_ms_(write_bound_ms) {}

void FdConsole::SetAttribute(std::uint8_t attribute) {
  if (is_terminal_ && colour_ && attribute != attribute_)
    Send(SgrForAttribute(attribute));
  attribute_ = attribute;
}

void FdConsole::Write(std::string_view text) { Send(text); }

void FdConsole::NormalCursor() {
  if (is_terminal_) Send("\x1b[?25h");
}

void FdConsole::StopWaitingForReader() {
  if (write_bound_ms_ == kWaitsForReader) write_bound_ms_ = kStoppingBoundMs;
}

// Goes on writing after a failure: a later text may still get through, and
// the first failure is the one that lost something.
void FdConsole::Send(std::string_view bytes) {
  int error = 0;
  if (write_bound_ms_ == kWaitsForReader) {
    error = WriteFully(fd_, bytes);
  } else {
    error = WriteWithin(fd_, bytes, blocked_ ? 0 : write_bound_ms_);
    blocked_ = error == ETIMEDOUT;
  }
  if (failed_write_ == 0) failed_write_ = error;
}

}  // namespace kestro
