#ifndef KESTRO_FUZZ_REFERENCE_DATES_H_
#define KESTRO_FUZZ_REFERENCE_DATES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kestro::fuzz {

// Day numbers count from 1 January 1600 (day 0) to 31 December 3999; -1 is
// no date. Kept in 64 bits here, so that no sum can overflow in the
// reference itself.
inline constexpr std::int64_t kReferenceNoDate = -1;
inline constexpr std::int64_t kReferenceLastDay = 876581;
inline constexpr std::int64_t kReferenceDaysPer400Years = 146097;

struct ReferenceCivil {
  std::int64_t day;
  std::int64_t month;
  std::int64_t year;
};

// A two-digit year (0 to 99) is the year with those last two digits from
// startup_year - 80 to startup_year + 19; any other year stays as it is.
std::int64_t ReferenceWindowYear(std::int64_t year, std::int64_t startup_year);

bool ReferenceValidDate(std::int64_t day, std::int64_t month, std::int64_t year,
                        std::int64_t startup_year);

// Tantzen's day-number conversion (ACM Algorithm 199) of a date that is
// valid after the year window; -1 for any other.
std::int64_t ReferenceDayNumber(std::int64_t day, std::int64_t month,
                                std::int64_t year, std::int64_t startup_year);

// The inverse conversion; numbers below day 0 (but -1) go back whole
// 400-year cycles first, numbers past the last day run on in the cycle.
ReferenceCivil ReferenceCivilDate(std::int64_t number);

// The date in `text` by `picture`, both cut to 40 characters; a missing
// field, or a text whose length differs from the picture's, takes the
// start-up month, day 1 or the start-up year.
std::int64_t ReferenceParseDate(std::string_view picture, std::string_view text,
                                int startup_month, int startup_year);

// The picture (cut to 40) with its fields filled right-aligned, blank date
// fields for -1.
std::string ReferenceFormatDate(std::string_view picture, std::int64_t number);
std::string ReferenceFormatTime(std::string_view picture, std::int64_t time);

}  // namespace kestro::fuzz

#endif  // KESTRO_FUZZ_REFERENCE_DATES_H_
