/*
 * Checks the pictures that lay out dates and times: finding a letter's field, reading a number
 * from it, and writing dates and times through it. A field is a start and a length, so reading and
 * writing both go by position. Pictures are cut to 40 characters before they are used for writing.
 */
#include "calendar/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kestro {
namespace {

TEST(PictureTest, FieldIsTheFirstRunOfItsLetter) {
  // Only the first run counts, so "m-mm" gives one character at 0. A letter that is absent gives
  // length 0, which tells it from a field starting at 0.
  const struct {
    std::string_view picture;
    char letter;
    std::size_t start;
    std::size_t length;
  } cases[] = {
      {"mm/dd/yy", 'm', 0, 2}, {"mm/dd/yy", 'd', 3, 2},
      {"mm/dd/yy", 'y', 6, 2}, {"yyyy-mm-dd", 'y', 0, 4},
      {"hh:mm", 's', 0, 0},    {"m-mm", 'm', 0, 1},
      {"xxm", 'm', 2, 1},
  };
  for (const auto& c : cases) {
    const PictureField field = FindPictureField(c.picture, c.letter);
    EXPECT_EQ(field.length, c.length) << c.picture << " " << c.letter;
    EXPECT_EQ(field.start, c.start) << c.picture << " " << c.letter;
  }
}

TEST(PictureTest, ReadsFieldNumbers) {
  const PictureField two{0, 2};
  // Blanks are skipped wherever they stand, so "1 2" reads as 12, but a tab is refused. One sign
  // may come before the digits. Unreadable text gives -1, as does a field that reaches past the
  // end of the text, like "8" in a field of two.
  const struct {
    std::string_view text;
    PictureField field;
    int value;
  } cases[] = {
      {"08", two, 8},
      {" 8", two, 8},
      {"8 ", two, 8},
      {"12", two, 12},
      {"+7", two, 7},
      {"-7", two, -7},
      {"- 7", {0, 3}, -7},
      {"1 2", {0, 3}, 12},
      {"  ", two, -1},
      {"+", {0, 1}, -1},
      {"+-7", {0, 3}, -1},
      {"7-", two, -1},
      {"/8", two, -1},
      {"8/", two, -1},
      {"\t8", two, -1},
      {"a1", two, -1},
      {"\x01", {0, 1}, -1},
      {"x08", {1, 2}, 8},
      {"8", two, -1},
      {"0000000000000000000000000000000000000008", {0, 40}, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadPictureField(c.text, c.field), c.value)
        << "\"" << c.text << "\"";
  }
}

TEST(PictureTest, FormatsDates) {
  // A field keeps the number's last digits and fills up with zeros: 1991 is "1" in "y" and "01991"
  // in "yyyyy". An invalid date blanks the fields but keeps the separators. Letters count inside
  // words too, so "Today" becomes "To1a1".
  const struct {
    std::string_view picture;
    DateNumber date;
    std::string_view text;
  } cases[] = {
      {"mm/dd/yy", 0, "01/01/00"},
      {"mm/dd/yy", 876581, "12/31/99"},
      {"mm/dd/yy", 143022, "08/01/91"},
      {"mm/dd/yy", 146156, "02/29/00"},
      {"mm/dd/yy", kInvalidDate, "  /  /  "},
      {"yyyy-mm-dd", 143022, "1991-08-01"},
      {"yyyy-mm-dd", kInvalidDate, "    -  -  "},
      {"dd.mm.yyyyy", 143022, "01.08.01991"},
      {"m/d/y", 143022, "8/1/1"},
      {"mm/dd/yy mm", 143022, "08/01/91 mm"},
      {"on mm/dd", 143022, "on 08/01"},
      {"Today", 143022, "To1a1"},
      {"No", 143022, "No"},
      {"", 143022, ""},
      {"mm/dd/yyyy", 876582, "01/01/4000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(c.picture, c.date), c.text)
        << c.picture << " " << c.date;
  }
}

TEST(PictureTest, FormatsTimes) {
  // Here "m" stands for minutes: 300 seconds are "00:05". A single "h" keeps only the last digit
  // of 13.
  const struct {
    std::string_view picture;
    TimeOfDay time;
    std::string_view text;
  } cases[] = {
      {"hh:mm", 47159, "13:05"},
      {"hh:mm", 300, "00:05"},
      {"hh:mm", 0, "00:00"},
      {"hh:mm", 86399, "23:59"},
      {"hh:mm:ss", 47159, "13:05:59"},
      {"h", 47159, "3"},
      {"sss", 59, "059"},
      {"at hh", 3600, "at 01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTime(c.picture, c.time), c.text)
        << c.picture << " " << c.time;
  }
}

TEST(PictureTest, LongPicturesAreCutToFortyCharacters) {
  const std::string picture = "mm/dd/yy" + std::string(40, '.');
  const std::string text = FormatDate(picture, 143022);
  EXPECT_EQ(text, "08/01/91" + std::string(32, '.'));
  // A field starting past the cut is gone with it.
  const std::string late = std::string(40, '.') + "hh";
  // The "hh" starts at position 40, the first one cut away.
  EXPECT_EQ(FormatTime(late, 47159), std::string(40, '.'));
  EXPECT_EQ(CutToPictureLimit(std::string(41, 'x')).size(), 40u);
}

}  // namespace
}  // namespace kestro
