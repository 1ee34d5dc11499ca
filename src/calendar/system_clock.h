#ifndef KESTRO_CALENDAR_SYSTEM_CLOCK_H_
#define KESTRO_CALENDAR_SYSTEM_CLOCK_H_

#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace kestro {

// Local time from the host; waits sleep.
class SystemClock final : public Clock {
 public:
  LocalDateTime Now() override;
  void WaitMs(int ms) override;
  void WaitUs(int us) override;
  std::chrono::nanoseconds MonotonicNow() override;
  std::int64_t UtcMicroseconds() override;
};

}  // namespace kestro

#endif  // KESTRO_CALENDAR_SYSTEM_CLOCK_H_
