/*
 * Writes console text straight to a file descriptor, with colour and cursor sequences only when
 * colour is on.
 */
#include "screen/console.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "screen/sgr.h"

namespace kestro {
namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // console text has nowhere else to go
    // A write may take only part of the bytes; the rest goes round again.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

FdConsole::FdConsole(int fd, bool colour) : fd_(fd), colour_(colour) {}

void FdConsole::SetAttribute(std::uint8_t attribute) {
  // An attribute equal to the last one set sends nothing.
  if (colour_ && attribute != attribute_)
    WriteAll(fd_, SgrForAttribute(attribute));
  attribute_ = attribute;
}

void FdConsole::Write(std::string_view text) { WriteAll(fd_, text); }

void FdConsole::NormalCursor() {
  if (colour_) WriteAll(fd_, "\x1b[?25h");
}

}  // namespace kestro
