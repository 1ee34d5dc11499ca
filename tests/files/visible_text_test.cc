/*
 * Runs one table of inputs through VisibleText: control bytes must become three-digit octal
 * escapes, while invalid UTF-8, and C1 controls encoded as UTF-8, must become two-digit hex
 * escapes byte by byte.
 */
#include "files/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace {

TEST(VisibleTextTest, ControlBytesAndInvalidUtf8BecomeEscapes) {
  struct Case {
    const char* what;
    // A std::string, so that the row starting with a zero byte can give its length, 3, and keep
    // that byte.
    std::string text;
    // Must itself pass through unchanged, which works because a backslash is not escaped: ESC
    // gives \033, and that stays \033.
    std::string shown;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: unsplit, \x9b
  // before 2J would read as \x9b2.
  const Case cases[] = {
      {"plain text", "dosemu /srv/bbs ACTIVITY.001",
       "dosemu /srv/bbs ACTIVITY.001"},
      {"a backslash stays", "C:\\BBS", "C:\\BBS"},
      {"the screen-clearing name of a process", "\x1b[2J\x1b]0;PWN\a",
       "\\033[2J\\033]0;PWN\\007"},
      {"tab, line feed, carriage return", "a\tb\nc\r", "a\\011b\\012c\\015"},
      {"the first and last control bytes and delete",
       std::string("\0\x1f\x7f", 3), "\\000\\037\\177"},
      {"valid UTF-8 of two, three and four bytes",
       "Gr\xc3\xbc\xc3\x9f "
       "\xe2\x95\x90 \xf0\x9f\x93\x9e",
       "Gr\xc3\xbc\xc3\x9f \xe2\x95\x90 \xf0\x9f\x93\x9e"},
      {"an eight-bit CSI alone",
       "a\x9b"
       "2J",
       "a\\x9b2J"},
      {"a C1 control written as UTF-8",
       "\xc2\x9b"
       "2J\xc2\x85",
       "\\xc2\\x9b2J\\xc2\\x85"},
      {"the first printable character above them", "\xc2\xa0", "\xc2\xa0"},
      {"a code-page-437 byte", "\xcd\xcd", "\\xcd\\xcd"},
      {"a sequence cut short at the end", "ab\xe2\x95", "ab\\xe2\\x95"},
      {"a lead byte followed by ASCII", "\xc3(", "\\xc3("},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"the empty text", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VisibleText(c.text), c.shown);
    // What was escaped is left as it is by a second gate.
    EXPECT_EQ(VisibleText(c.shown), c.shown);
  }
}

}  // namespace
}  // namespace kestro
