#ifndef KESTRO_ERRORS_RUN_ENDED_H_
#define KESTRO_ERRORS_RUN_ENDED_H_

namespace kestro {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitStopped = 1;

// Thrown by the stops once they have said what went wrong; the entry point
// catches it and returns its exit code, so every stage can be driven by a
// test in-process. Handles still open are closed by their destructors
// without writing their buffers.
struct RunEnded {
  int exit_code = kExitStopped;
};

// Thrown, in a run over all the board's logs, by a stop that ends only the
// log being trimmed, once it has said what went wrong: the run goes on with
// the next log, and still holds the directory's lock.
struct LogEnded {};

}  // namespace kestro

#endif  // KESTRO_ERRORS_RUN_ENDED_H_
