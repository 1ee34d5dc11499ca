/*
 * Converts between dates, day numbers and picture-formatted text, as a reference to compare other
 * date code with. Parsing cuts fields out of the text by the picture's letters, widens two-digit
 * years, validates the result and then hands it to the Tantzen helpers. Formatting goes the other
 * way. The value -1 stands for no date throughout, so it is handled before any arithmetic.
 */
#include "fuzz/reference_dates.h"

#include <algorithm>

#include "support/tantzen_dates.h"

namespace kestro::fuzz {
namespace {

constexpr std::size_t kPictureLimit = 40;
// Beyond any day, month or year that can make a valid date.
constexpr std::int64_t kFieldCap = 1'000'000'000'000;

struct Field {
  std::size_t start;
  std::size_t length;  // 0: the picture has no such field
};

// Finds the first run of the letter; a later run of the same letter is ignored. The match is
// case-sensitive.
Field FieldOf(std::string_view picture, char letter) {
  const std::size_t start = picture.find(letter);
  if (start == std::string_view::npos) return Field{0, 0};
  std::size_t length = 1;
  while (start + length < picture.size() && picture[start + length] == letter) {
    ++length;
  }
  return Field{start, length};
}

bool Leap(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::int64_t DaysInMonth(std::int64_t month, std::int64_t year) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return Leap(year) ? 29 : 28;
    default:
      // Zero days make every day of an impossible month invalid.
      return 0;
  }
}

// The characters of one field, blanks left out: an optional sign and
// decimal digits, or -1.
std::int64_t FieldNumber(std::string_view text, Field field) {
  std::string kept;
  for (std::size_t i = field.start; i < field.start + field.length; ++i) {
    if (text[i] != ' ') kept += text[i];
  }
  std::size_t digits_from = 0;
  const bool negative = !kept.empty() && kept[0] == '-';
  if (!kept.empty() && (kept[0] == '-' || kept[0] == '+')) digits_from = 1;
  // An empty or all-blank field, or a lone sign, ends here.
  if (digits_from == kept.size()) return -1;
  std::int64_t value = 0;
  for (std::size_t i = digits_from; i < kept.size(); ++i) {
    if (kept[i] < '0' || kept[i] > '9') return -1;
    // Capping at each step keeps a long run of digits from overflowing, and the capped value is
    // still too large for a valid date.
    value = std::min(value * 10 + (kept[i] - '0'), kFieldCap);
  }
  return negative ? -value : value;
}

// Works from the last digit backwards, padding with zeros and dropping high digits that don't fit:
// in two places 7 becomes "07" and 1999 becomes "99". A field of length 0 leaves the text alone.
void FillField(std::string& text, Field field, std::int64_t value) {
  const std::string digits = std::to_string(value);
  for (std::size_t k = 0; k < field.length; ++k) {
    text[field.start + field.length - 1 - k] =
        k < digits.size() ? digits[digits.size() - 1 - k] : '0';
  }
}

}  // namespace

// With a start-up year of 1999 the window is 1919 to 2018, so 18 becomes 2018 and 19 becomes 1919.
std::int64_t ReferenceWindowYear(std::int64_t year, std::int64_t startup_year) {
  if (year < 0 || year > 99) return year;
  for (std::int64_t candidate = startup_year - 80;
       candidate <= startup_year + 19; ++candidate) {
    // The second modulo keeps the remainder positive when a candidate is below zero.
    if ((candidate % 100 + 100) % 100 == year) return candidate;
  }
  return year;  // not reached: a hundred years hold every two-digit ending
}

bool ReferenceValidDate(std::int64_t day, std::int64_t month, std::int64_t year,
                        std::int64_t startup_year) {
  year = ReferenceWindowYear(year, startup_year);
  return day >= 1 && year >= 1600 && year <= 3999 && month >= 1 &&
         month <= 12 && day <= DaysInMonth(month, year);
}

std::int64_t ReferenceDayNumber(std::int64_t day, std::int64_t month,
                                std::int64_t year, std::int64_t startup_year) {
  if (!ReferenceValidDate(day, month, year, startup_year)) {
    return kReferenceNoDate;
  }
  return test_support::TantzenDayNumber(
      day, month, ReferenceWindowYear(year, startup_year));
}

ReferenceCivil ReferenceCivilDate(std::int64_t number) {
  if (number == kReferenceNoDate) return ReferenceCivil{0, 0, 0};
  std::int64_t cycles_back = 0;
  // The calendar repeats every 400 years, so whole cycles are added to get a number from 0 up, and
  // their years are taken off again afterwards. For example, -2 becomes 146095, which is 30
  // December 1999, and so gives 30 December 1599.
  while (number < 0) {
    number += kReferenceDaysPer400Years;
    ++cycles_back;
  }
  const test_support::TantzenDate date = test_support::TantzenCivilDate(number);
  return ReferenceCivil{date.day, date.month, date.year - 400 * cycles_back};
}

std::int64_t ReferenceParseDate(std::string_view picture, std::string_view text,
                                int startup_month, int startup_year) {
  picture = picture.substr(0, kPictureLimit);
  text = text.substr(0, kPictureLimit);
  const auto value = [&](char letter, std::int64_t fallback) {
    const Field field = FieldOf(picture, letter);
    // A length mismatch makes all three fields fall back, giving the first day of the start-up
    // month. A field that is present but unreadable yields -1 instead, which fails validation and
    // so gives no date.
    if (field.length == 0 || text.size() != picture.size()) return fallback;
    return FieldNumber(text, field);
  };
  return ReferenceDayNumber(value('d', 1), value('m', startup_month),
                            value('y', startup_year), startup_year);
}

std::string ReferenceFormatDate(std::string_view picture, std::int64_t number) {
  picture = picture.substr(0, kPictureLimit);
  std::string text(picture);
  if (number == kReferenceNoDate) {
    for (const char letter : {'m', 'd', 'y'}) {
      const Field field = FieldOf(picture, letter);
      for (std::size_t k = 0; k < field.length; ++k) {
        text[field.start + k] = ' ';
      }
    }
    return text;
  }
  const ReferenceCivil civil = ReferenceCivilDate(number);
  // Field positions come from the picture, not from the text being filled, so earlier replacements
  // can't shift or hide a later field.
  FillField(text, FieldOf(picture, 'm'), civil.month);
  FillField(text, FieldOf(picture, 'd'), civil.day);
  FillField(text, FieldOf(picture, 'y'), civil.year);
  return text;
}

// Splits a count of seconds; here "m" means minutes. With "hh:mm:ss", 3725 gives "01:02:05".
std::string ReferenceFormatTime(std::string_view picture, std::int64_t time) {
  picture = picture.substr(0, kPictureLimit);
  std::string text(picture);
  FillField(text, FieldOf(picture, 'h'), time / 3600);
  FillField(text, FieldOf(picture, 'm'), time % 3600 / 60);
  FillField(text, FieldOf(picture, 's'), time % 60);
  return text;
}

}  // namespace kestro::fuzz
