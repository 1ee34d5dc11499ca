#include "terminal/fd_console.h"

#include "terminal/sgr.h"
#include "terminal/terminal_output.h"

namespace kestro {

FdConsole::FdConsole(int fd, bool is_terminal, bool colour)
    : fd_(fd), is_terminal_(is_terminal), colour_(colour) {}

void FdConsole::SetAttribute(std::uint8_t attribute) {
  if (is_terminal_ && colour_ && attribute != attribute_)
    Send(SgrForAttribute(attribute));
  attribute_ = attribute;
}

void FdConsole::Write(std::string_view text) { Send(text); }

void FdConsole::NormalCursor() {
  if (is_terminal_) Send("\x1b[?25h");
}

// Goes on writing after a failure: a later text may still get through, and
// the first failure is the one that lost something.
void FdConsole::Send(std::string_view bytes) {
  const int error = WriteFully(fd_, bytes);
  if (failed_write_ == 0) failed_write_ = error;
}

}  // namespace kestro
