#ifndef KESTRO_CALENDAR_CALENDAR_H_
#define KESTRO_CALENDAR_CALENDAR_H_

#include <string_view>

#include "calendar/day_number.h"
#include "calendar/picture.h"
#include "calendar/time_of_day.h"
#include "platform/clock.h"

namespace kestro {

// The program's calendar: the start-up month and year (read once from the
// clock when constructed) and today's date and time from the clock.
class Calendar {
 public:
  explicit Calendar(Clock& clock);

  int startup_month() const { return startup_month_; }
  int startup_year() const { return startup_year_; }

  // Both ask the clock at every call.
  DateNumber TodayDate();
  TimeOfDay ClockSeconds();

  // The date in `text` by `picture`, or kInvalidDate. When the picture has
  // no field for a part of the date, or the text's length differs from the
  // picture's, that part is the start-up month, day 1 or the start-up year.
  // Only the field positions are looked at. Allocates nothing.
  DateNumber ParseDate(std::string_view picture, std::string_view text) const;

  Clock& clock() { return clock_; }

 private:
  Calendar(Clock& clock, const LocalDateTime& startup);

  Clock& clock_;
  int startup_month_;
  int startup_year_;
};

}  // namespace kestro

#endif  // KESTRO_CALENDAR_CALENDAR_H_
