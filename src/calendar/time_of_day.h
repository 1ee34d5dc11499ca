#ifndef KESTRO_CALENDAR_TIME_OF_DAY_H_
#define KESTRO_CALENDAR_TIME_OF_DAY_H_

#include <cstdint>

#include "platform/clock.h"

namespace kestro {

// Seconds since midnight, 0 to 86399.
using TimeOfDay = std::int32_t;

// The clock's time of day to the second; the hundredths are dropped, so the
// value changes once a second and goes back to 0 at midnight.
TimeOfDay SecondsOfDay(const LocalDateTime& now);

}  // namespace kestro

#endif  // KESTRO_CALENDAR_TIME_OF_DAY_H_
