// Dates read by picture from hostile texts, and dates and times written by
// picture, against the reference rules; read-back of written dates.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "calendar/picture.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/reference_dates.h"
#include "support/fake_clock.h"

namespace kestro::fuzz {
namespace {

// Date and time pictures share one table because FuzzOne gives the chosen picture to the date and
// the time functions alike, so each also meets pictures meant for the other.
constexpr std::string_view kPictures[] = {
    "mm/dd/yy",   "dd.mm.yyyy",
    "yyyy-mm-dd", "m/d/y",
    "mmddyy",     "yy",
    "",           "hh:mm",
    "hh:mm:ss",   "mm/dd/yy mm/dd/yy",
    "mm/dd/yyyy", "mm/dd/yyyy <- a picture cut to its first forty characters",
};
constexpr std::size_t kPictureCount = std::size(kPictures);
constexpr std::string_view kFullYearPicture = "mm/dd/yyyy";
// Used as a modulus, so a picture from the payload is asked for with 0 to 63 characters.
constexpr std::size_t kCustomPictureLimit = 64;

// Dates written cover the valid range and two 400-year cycles either side.
constexpr std::int64_t kLowestDate = -2 * kReferenceDaysPer400Years;
// Inclusive: ReadCase adds 1 to the span so that this date can be drawn as well.
constexpr std::int64_t kHighestDate =
    kReferenceLastDay + 2 * kReferenceDaysPer400Years;
constexpr std::int64_t kSecondsPerDay = 86400;

// Setting bytes: 0 start-up month, 1-2 start-up year, 3 picture, 4-7 a date
// to write, 8-11 a time to write, 12 the length of a picture taken from the
// payload. The rest of the payload is the text to read.
constexpr std::size_t kSettingBytes = 13;

// The picture and the text are views, so the bytes under them have to outlive the case; FuzzOne
// keeps its input alive through all the checks.
struct Case {
  int startup_month;
  int startup_year;
  std::string_view picture;
  DateNumber date;
  TimeOfDay time;
  std::string_view text;
};

Case ReadCase(FuzzInput& input) {
  Case c;
  c.startup_month = 1 + input.Byte(0) % 12;
  c.startup_year = 1500 + input.Word(1) % 2600;
  // One choice more than the table has entries: with 12 pictures the remainder runs from 0 to 12,
  // and 12 takes the picture from the payload instead.
  const std::size_t choice = input.Byte(3) % (kPictureCount + 1);
  c.picture = choice < kPictureCount
                  ? kPictures[choice]
                  : input.TakePayload(input.Byte(12) % kCustomPictureLimit);
  c.date = static_cast<DateNumber>(
      kLowestDate + input.Long(4) % (kHighestDate - kLowestDate + 1));
  c.time = static_cast<TimeOfDay>(input.Long(8) % kSecondsPerDay);
  // Has to come after the picture was chosen: a custom picture is taken out of the payload first,
  // and the text is what remains.
  c.text = input.payload();
  return c;
}

// Takes the picture and text apart from the case, since several checks use a fixed picture or a
// text just written instead of the case's own.
std::string Describe(const Case& c, std::string_view picture,
                     std::string_view text) {
  return "start-up " + std::to_string(c.startup_month) + "/" +
         std::to_string(c.startup_year) + ", picture " + Escaped(picture) +
         ", text " + Escaped(text);
}

// The calendar knows the start-up month and year from its clock, while the reference is handed
// them directly. Refusals are compared too: both sides have to give the same number for a text
// that is no date.
void CheckParse(const Calendar& calendar, const Case& c,
                std::string_view picture, std::string_view text) {
  const DateNumber actual = calendar.ParseDate(picture, text);
  const std::int64_t expected =
      ReferenceParseDate(picture, text, c.startup_month, c.startup_year);
  KESTRO_FUZZ_CHECK(actual == expected, Describe(c, picture, text) + ": read " +
                                            std::to_string(actual) +
                                            ", expected " +
                                            std::to_string(expected));
}

void CheckFormat(const Case& c, std::string_view picture, DateNumber date) {
  const std::string actual = FormatDate(picture, date);
  const std::string expected = ReferenceFormatDate(picture, date);
  KESTRO_FUZZ_CHECK(actual == expected, Describe(c, picture, "") + ", date " +
                                            std::to_string(date) + ": wrote " +
                                            Escaped(actual) + ", expected " +
                                            Escaped(expected));
}

// A valid date written and read back: exact through a four-digit year, and
// through two digits when its year lies in the window.
void CheckReadBack(const Calendar& calendar, const Case& c, DateNumber date) {
  const std::string full = FormatDate(kFullYearPicture, date);
  KESTRO_FUZZ_CHECK(calendar.ParseDate(kFullYearPicture, full) == date,
                    Describe(c, kFullYearPicture, full) + " is not day " +
                        std::to_string(date));
  const std::string text = FormatDate(kDatePicture, date);
  // Outside the window the two digits name another year, so the date need not come back, but the
  // calendar and the reference still have to agree on what was read.
  CheckParse(calendar, c, kDatePicture, text);
  const std::int64_t year = ReferenceCivilDate(date).year;
  // The window spans exactly 100 years, so two digits name one year in it. With start-up year 1995
  // it runs from 1915 to 2014: a date in 1914 is written with "14", which reads back as 2014, and
  // is therefore left out.
  if (year >= c.startup_year - 80 && year <= c.startup_year + 19) {
    KESTRO_FUZZ_CHECK(calendar.ParseDate(kDatePicture, text) == date,
                      Describe(c, kDatePicture, text) + " is not day " +
                          std::to_string(date));
  }
}

void CheckTime(const Case& c, std::string_view picture) {
  const std::string actual = FormatTime(picture, c.time);
  const std::string expected = ReferenceFormatTime(picture, c.time);
  KESTRO_FUZZ_CHECK(actual == expected, Describe(c, picture, "") + ", time " +
                                            std::to_string(c.time) +
                                            ": wrote " + Escaped(actual) +
                                            ", expected " + Escaped(expected));
}

// Reads the hostile text first, then writes the case's date and time, each with the standard
// picture and with the chosen one. Dates that are valid are also written and read back.
void FuzzOne(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size, kSettingBytes);
  const Case c = ReadCase(input);
  // Declared before the calendar built on it, so it is destroyed after it. The day is fixed at 1;
  // only the start-up month and year vary.
  kestro::test_support::FakeClock clock(c.startup_year, c.startup_month, 1);
  const Calendar calendar(clock);

  CheckParse(calendar, c, kDatePicture, c.text);
  CheckParse(calendar, c, c.picture, c.text);
  const DateNumber read = calendar.ParseDate(kDatePicture, c.text);
  if (read != kInvalidDate) CheckReadBack(calendar, c, read);

  CheckFormat(c, kDatePicture, c.date);
  CheckFormat(c, c.picture, c.date);
  // Passed on purpose, as a drawn date would seldom or never be this value.
  CheckFormat(c, c.picture, kInvalidDate);
  // Drawn dates may lie whole 400-year cycles outside the valid range; those are only formatted,
  // because the read-back promises nothing for them.
  if (c.date >= 0 && c.date <= kReferenceLastDay) {
    CheckReadBack(calendar, c, c.date);
  }

  CheckTime(c, kTimePicture);
  CheckTime(c, c.picture);
}

}  // namespace
}  // namespace kestro::fuzz

// The entry point that libFuzzer looks up by its C name. Each call builds its own clock and
// calendar, so no input depends on an earlier one through them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  kestro::fuzz::FuzzOne(data, size);
  return 0;
}
