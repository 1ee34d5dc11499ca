#ifndef KESTRO_TERMINAL_TERMINAL_OUTPUT_H_
#define KESTRO_TERMINAL_TERMINAL_OUTPUT_H_

#include <string_view>

namespace kestro {

// Writes all of `bytes` to `fd`, through interrupted and partial writes and
// a descriptor left non-blocking by someone else. Returns 0, or the errno of
// the write that failed (EIO for one that took nothing); what was left is
// not written. Only calls write and poll, so a signal handler may use it.
int WriteFully(int fd, std::string_view bytes);

// Writes what `fd` takes of `bytes` within `timeout_ms`, for a stream that
// must not hold the run: a pipe that nobody reads drops the text instead.
// Returns 0 when all of it went, ETIMEDOUT when the time ran out first (the
// rest is not written), or the errno of the write that failed. Only calls
// write, poll and clock_gettime, so a signal handler may use it.
int WriteWithin(int fd, std::string_view bytes, int timeout_ms);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_OUTPUT_H_
