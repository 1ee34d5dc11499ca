#ifndef KESTRO_PLATFORM_CLOCK_H_
#define KESTRO_PLATFORM_CLOCK_H_

#include <chrono>
#include <cstdint>

namespace kestro {

// The host's local date and time of day, as the operating system gives them.
struct LocalDateTime {
  int year = 0;  // full year, e.g. 2026
  int month = 0;
  int day = 0;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

// The platform seam for time: what the calendar reads, how the program
// waits, and the steady time that paces the display. Tests use a fake whose
// waits move its own time forward.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() = 0;
  virtual void WaitMs(int ms) = 0;
  // A short wait for polling, where a millisecond is too coarse.
  virtual void WaitUs(int us) = 0;
  // Time since a fixed moment of this run; it never goes back, whatever
  // happens to the time of day. It may be coarse (a few milliseconds).
  virtual std::chrono::nanoseconds MonotonicNow() = 0;
  // The time of day in UTC, in microseconds since the epoch: what names a
  // run in the records it leaves.
  virtual std::int64_t UtcMicroseconds() = 0;
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_CLOCK_H_
