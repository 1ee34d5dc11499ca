/*
 * Supplies today's date and time from the clock and reads dates out of texts by a picture. Each
 * date conversion gets the start-up year, which settles the century of a two-digit year.
 */
#include "calendar/calendar.h"

namespace kestro {

// One reading gives both month and year, so they belong to the same moment even around New Year.
Calendar::Calendar(Clock& clock) : Calendar(clock, clock.Now()) {}

Calendar::Calendar(Clock& clock, const LocalDateTime& startup)
    : clock_(clock),
      startup_month_(startup.month),
      startup_year_(startup.year) {}

DateNumber Calendar::TodayDate() {
  const LocalDateTime now = clock_.Now();
  return DateFromCalendar(now.day, now.month, now.year, startup_year_);
}

TimeOfDay Calendar::ClockSeconds() { return SecondsOfDay(clock_.Now()); }

DateNumber Calendar::ParseDate(std::string_view picture,
                               std::string_view text) const {
  picture = CutToPictureLimit(picture);
  text = CutToPictureLimit(text);
  const bool same_length = text.size() == picture.size();
  const auto field_value = [&](char letter, int default_value) {
    const PictureField field = FindPictureField(picture, letter);
    if (field.length == 0 || !same_length) return default_value;
    // A field that is present but unreadable gives -1 instead of the default, and DateFromCalendar
    // then returns kInvalidDate.
    return ReadPictureField(text, field);
  };
  const int month = field_value('m', startup_month_);
  const int day = field_value('d', 1);
  const int year = field_value('y', startup_year_);
  return DateFromCalendar(day, month, year, startup_year_);
}

}  // namespace kestro
