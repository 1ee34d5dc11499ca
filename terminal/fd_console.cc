#include "terminal/fd_console.h"

#include "terminal/sgr.h"
#include "terminal/terminal_output.h"

namespace kestro {

FdConsole::FdConsole(int fd, bool is_terminal, bool colour)
    : fd_(fd), is_terminal_(is_terminal), colour_(colour) {}

void FdConsole::SetAttribute(std::uint8_t attribute) {
  if (is_terminal_ && colour_ && attribute != attribute_)
    WriteFully(fd_, SgrForAttribute(attribute));
  attribute_ = attribute;
}

void FdConsole::Write(std::string_view text) { WriteFully(fd_, text); }

void FdConsole::NormalCursor() {
  if (is_terminal_) WriteFully(fd_, "\x1b[?25h");
}

}  // namespace kestro
