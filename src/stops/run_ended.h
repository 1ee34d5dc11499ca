#ifndef KESTRO_STOPS_RUN_ENDED_H_
#define KESTRO_STOPS_RUN_ENDED_H_

namespace kestro {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitStopped = 1;

// Thrown by the run once a stop that ends it has been said, and by the
// usage stop; the entry point catches it and returns its exit code, so every
// stage can be driven by a test in-process. Handles still open are closed by
// their destructors without writing their buffers.
struct RunEnded {
  int exit_code = kExitStopped;
};

}  // namespace kestro

#endif  // KESTRO_STOPS_RUN_ENDED_H_
