#ifndef KESTRO_TERMINAL_TERMINAL_OUTPUT_H_
#define KESTRO_TERMINAL_TERMINAL_OUTPUT_H_

#include <string_view>

namespace kestro {

// Writes all of `bytes` to `fd`, through interrupted and partial writes and
// a descriptor left non-blocking by someone else. Returns 0, or the errno of
// the write that failed (EIO for one that took nothing); what was left is
// not written. Only calls write and poll, so a signal handler may use it.
int WriteFully(int fd, std::string_view bytes);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_OUTPUT_H_
