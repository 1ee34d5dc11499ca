#ifndef KESTRO_TESTS_SUPPORT_TERMINAL_MODES_H_
#define KESTRO_TESTS_SUPPORT_TERMINAL_MODES_H_

#include <termios.h>

#include <algorithm>
#include <iterator>
#include <ostream>

namespace kestro::test_support {

// The parts of a terminal's modes a program can change and must put back.
inline bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Keys one at a time without echo, and output still processed.
inline bool DisplayModes(const termios& modes) {
  return (modes.c_lflag & (ICANON | ECHO)) == 0 && (modes.c_oflag & OPOST) &&
         (modes.c_lflag & ISIG) && modes.c_cc[VMIN] == 1 &&
         modes.c_cc[VTIME] == 0;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_TERMINAL_MODES_H_
