#ifndef KESTRO_CALENDAR_PICTURE_H_
#define KESTRO_CALENDAR_PICTURE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "calendar/day_number.h"
#include "calendar/time_of_day.h"

namespace kestro {

// A picture names its fields by letters: "m", "d" and "y" in a date picture,
// "h", "m" and "s" in a time picture. Every other character is literal.
inline constexpr std::string_view kDatePicture = "mm/dd/yy";
inline constexpr std::string_view kTimePicture = "hh:mm";

// Pictures and the date texts read by them are cut to this many characters.
inline constexpr std::size_t kPictureLimit = 40;

std::string_view CutToPictureLimit(std::string_view text);

// A field is the first occurrence of its letter with the same letters right
// behind it; later runs of the letter are literal. Length 0: no such field.
struct PictureField {
  std::size_t start = 0;
  std::size_t length = 0;
};

PictureField FindPictureField(std::string_view picture, char letter);

// The number in a text's field positions, blanks left out: decimal digits
// with an optional leading "+" or "-". -1 when nothing is left or anything
// else is there, and also when the field does not lie within the text.
int ReadPictureField(std::string_view text, PictureField field);

// Texts as long as the (cut) picture. Each field gets its number right-
// aligned: only its last characters when it is too long, zeros in front
// when it is short. kInvalidDate leaves the date fields blank.
std::string FormatDate(std::string_view picture, DateNumber date);
std::string FormatTime(std::string_view picture, TimeOfDay time);

}  // namespace kestro

#endif  // KESTRO_CALENDAR_PICTURE_H_
