/*
 * Folds a clock reading into the seconds of one day, with hour 24 counting as hour 0.
 */
#include "calendar/time_of_day.h"

namespace kestro {

TimeOfDay SecondsOfDay(const LocalDateTime& now) {
  return ((now.hours % 24) * 3600 + now.minutes * 60 + now.seconds) % 86400;
}

}  // namespace kestro
