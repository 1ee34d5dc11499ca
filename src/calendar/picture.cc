/*
 * Writes dates and times into pictures and reads numbers out of texts by field position.
 * FindPictureField locates a letter's run; FillPicture and BlankDatePicture use it to overwrite a
 * copy of the picture, while ReadPictureField applies such a position to another text.
 */
#include "calendar/picture.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

namespace kestro {
namespace {

// No field value beyond this names a valid date; holding a long run of
// digits at it keeps the sum from overflowing.
constexpr int kFieldValueCap = 1'000'000;

constexpr int kBadField = -1;

struct FieldValue {
  char letter;
  int value;
};

void FillField(std::string& text, PictureField field, int value) {
  char digits[16];
  const std::size_t count =
      std::to_chars(digits, digits + sizeof digits, value).ptr - digits;
  // Works from the right, so what does not fit is lost at the left: 1991 in "yy" becomes "91", and
  // 7 in "hh" becomes "07". A field of length 0 writes nothing.
  for (std::size_t from_right = 0; from_right < field.length; ++from_right) {
    text[field.start + field.length - 1 - from_right] =
        from_right < count ? digits[count - 1 - from_right] : '0';
  }
}

std::string FillPicture(std::string_view picture,
                        std::initializer_list<FieldValue> values) {
  std::string text(CutToPictureLimit(picture));
  for (const FieldValue& value : values) {
    // The field is looked up in the text being filled; numbers written earlier contain no picture
    // letter, so they cannot be taken for a field.
    FillField(text, FindPictureField(text, value.letter), value.value);
  }
  return text;
}

std::string BlankDatePicture(std::string_view picture) {
  std::string text(CutToPictureLimit(picture));
  for (const char letter : {'m', 'd', 'y'}) {
    const PictureField field = FindPictureField(text, letter);
    // A missing field has start 0 and length 0, which makes this replace nothing.
    text.replace(field.start, field.length, field.length, ' ');
  }
  return text;
}

}  // namespace

std::string_view CutToPictureLimit(std::string_view text) {
  return text.substr(0, std::min(text.size(), kPictureLimit));
}

PictureField FindPictureField(std::string_view picture, char letter) {
  const std::size_t start = picture.find(letter);
  if (start == std::string_view::npos) return PictureField{};
  std::size_t end = start + 1;
  while (end < picture.size() && picture[end] == letter) ++end;
  return PictureField{start, end - start};
}

int ReadPictureField(std::string_view text, PictureField field) {
  // Compared by subtraction, so that start + length cannot wrap around.
  if (field.start > text.size() || field.length > text.size() - field.start) {
    return kBadField;
  }
  bool sign_allowed = true;
  bool negative = false;
  bool has_digit = false;
  int value = 0;
  for (const char c : text.substr(field.start, field.length)) {
    // Blanks are skipped anywhere, even between digits: "1 2" reads as 12.
    if (c == ' ') continue;
    if (sign_allowed && (c == '+' || c == '-')) {
      negative = c == '-';
      sign_allowed = false;
      continue;
    }
    sign_allowed = false;
    if (c < '0' || c > '9') return kBadField;
    has_digit = true;
    value = std::min(value * 10 + (c - '0'), kFieldValueCap);
  }
  // Blanks alone or a lone sign make no number. The text "-1" also returns -1, so a caller cannot
  // tell it from a bad field.
  if (!has_digit) return kBadField;
  return negative ? -value : value;
}

std::string FormatDate(std::string_view picture, DateNumber date) {
  if (date == kInvalidDate) return BlankDatePicture(picture);
  const CalendarDate civil = CalendarFromDate(date);
  return FillPicture(picture,
                     {{'m', civil.month}, {'d', civil.day}, {'y', civil.year}});
}

std::string FormatTime(std::string_view picture, TimeOfDay time) {
  const int hours = time / 3600;
  const int minutes = (time - 3600 * hours) / 60;
  const int seconds = time - 3600 * hours - 60 * minutes;
  return FillPicture(picture, {{'h', hours}, {'m', minutes}, {'s', seconds}});
}

}  // namespace kestro
