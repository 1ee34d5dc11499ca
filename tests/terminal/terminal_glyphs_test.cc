#include "terminal/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "terminal/cp437.h"
#include "terminal/sgr.h"
#include "terminal/terminal_environment.h"
#include "terminal/terminal_writer.h"
#include "terminal/terminfo_entry.h"

namespace kestro {
namespace {

// Shared by the UTF-8 and ASCII tables, so the glyph may be several bytes long.
struct GlyphCase {
  std::uint8_t character;
  const char* glyph;
};

TEST(Cp437GlyphTest, ShowsThePcGlyphs) {
  const GlyphCase cases[] = {
      {0x00, " "},      {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"},
      {0x1B, "←"},      {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x5C, "\\"},
      {0x7E, "~"},      {0x7F, "⌂"}, {0x80, "Ç"}, {0xB3, "│"}, {0xB4, "┤"},
      {0xB8, "╕"},      {0xBE, "╛"}, {0xC3, "├"}, {0xC4, "─"}, {0xCD, "═"},
      {0xD4, "╘"},      {0xD5, "╒"}, {0xDB, "█"}, {0xE1, "ß"}, {0xFE, "■"},
      {0xFF, "\u00A0"},
  };
  for (const GlyphCase& c : cases) {
    // The braces widen the character to int; a std::uint8_t would be streamed as a character, not
    // as a number.
    EXPECT_EQ(Cp437Glyph(c.character), c.glyph)
        << "character 0x" << std::hex << int{c.character};
  }
}

// Decodes one UTF-8 sequence; -1 when `bytes` is not exactly one.
long SingleCodePoint(std::string_view bytes) {
  if (bytes.empty()) return -1;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  // The lead byte gives the length. 0x80 to 0xBF are continuation bytes and can't lead, so they
  // get length 0 and are refused below.
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC0 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                                           : 4;
  if (length == 0 || bytes.size() != length) return -1;
  // The mask keeps the payload bits of the lead byte, and each further byte adds six. For the
  // double line E2 95 90, 0xE2 & 0x0F is 2, then 2 << 6 | 0x15 is 0x95, then 0x95 << 6 | 0x10 is
  // 0x2550.
  long code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return -1;
    code = code << 6 | (next & 0x3F);
  }
  return code;
}

TEST(Cp437GlyphTest, EveryCharacterIsOnePrintableCodePoint) {
  for (int character = 0; character < 256; ++character) {
    const long code =
        SingleCodePoint(Cp437Glyph(static_cast<std::uint8_t>(character)));
    // Also catches a malformed or multiple glyph, for which the decoder returns -1.
    EXPECT_GE(code, 0x20) << "character " << character;
    // Refuses DEL and the C1 controls. 0xA0, the no-break space used for character 0xFF, is the
    // first code allowed again.
    EXPECT_FALSE(code >= 0x7F && code < 0xA0) << "character " << character;
  }
}

// The alternate character set as xterm declares it: no board of squares
// ('h'), no block ('0'), no arrows.
TerminfoEntry XtermLike() {
  TerminfoEntry entry;
  entry.enter_alt_charset = "\x1b(0";
  entry.exit_alt_charset = "\x1b(B";
  entry.acs_chars = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  return entry;
}

// The flag matters as much as the byte: "q" is a horizontal line inside the alternate set and a
// plain letter outside it.
struct SevenBitCase {
  std::uint8_t character;
  const char* bytes;
  bool alternate;
};

struct EntryCase {
  const char* name;
  std::optional<TerminfoEntry> entry;
  std::vector<SevenBitCase> glyphs;
  std::string enter;
  std::string exit;
};

TEST(TerminalGlyphsTest, SevenBitsWithTheAlternateSetWhereTheEntryHasIt) {
  TerminfoEntry padded = XtermLike();
  // "$<2>" is a terminfo delay, not something to send; left in, it would appear on the screen as
  // text. The enable string here is nothing but a delay, so it must come out empty.
  padded.enter_alt_charset = "\x1b(0$<2>";
  padded.enable_alt_charset = "$<5/>";
  TerminfoEntry eight_bit_targets = XtermLike();  // as SCO's "ansi" has it
  // None of the four targets is usable: three are above 127 and the last is a control code. With
  // no pair left, the whole set is given up and the switching strings come out empty.
  eight_bit_targets.acs_chars =
      "q\xC4x\xB3l\xDA"
      "k\x0f";
  TerminfoEntry some_eight_bit = XtermLike();
  // Pairs are judged one by one: "q" maps to 0xC4 and is dropped, "x" maps to itself and stays,
  // and the final "l" has no partner. Lines down therefore use the set while lines across and
  // corners fall back to ASCII.
  some_eight_bit.acs_chars = "q\xC4xxl";  // and a symbol without a pair
  TerminfoEntry no_enter = XtermLike();
  no_enter.enter_alt_charset.reset();
  TerminfoEntry eight_bit_enter = XtermLike();
  // The literal is split because a hex escape takes in every hex digit that follows, and "11"
  // would become part of it. The byte 0x9b is above 127, so the set can't be entered in seven
  // bits.
  eight_bit_enter.enter_alt_charset =
      "\x9b"
      "11m";
  TerminfoEntry no_acsc = XtermLike();
  no_acsc.acs_chars.reset();
  const std::vector<SevenBitCase> ascii = {
      {0xCD, "=", false}, {0xB3, "|", false}, {0xD5, "+", false},
      {0x07, "*", false}, {0x82, "e", false}, {'A', "A", false}};
  const EntryCase cases[] = {
      {"xterm",
       XtermLike(),
       {{0xCD, "q", true},
        {0xC4, "q", true},
        {0xB3, "x", true},
        {0xD5, "l", true},
        {0xBE, "j", true},
        {0xC3, "t", true},
        {0xB4, "u", true},
        {0xB1, "a", true},
        {0x07, "~", true},
        {0xB0, "#", false},  // no 'h' in its set
        {0xDB, "#", false},  // no '0'
        {0x1A, ">", false},  // no '+'
        {0x82, "e", false},
        {'q', "q", false}},
       "\x1b(0",
       "\x1b(B"},
      {"padding taken out", padded, {{0xCD, "q", true}}, "\x1b(0", "\x1b(B"},
      {"targets above 127", eight_bit_targets, ascii, "", ""},
      {"some targets above 127",
       some_eight_bit,
       {{0xCD, "=", false}, {0xB3, "x", true}, {0xDA, "+", false}},
       "\x1b(0",
       "\x1b(B"},
      {"no smacs", no_enter, ascii, "", ""},
      {"smacs above 127", eight_bit_enter, ascii, "", ""},
      {"no acsc", no_acsc, ascii, "", ""},
      {"no entry", std::nullopt, ascii, "", ""},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalGlyphs glyphs = TerminalGlyphs::SevenBit(c.entry);
    EXPECT_FALSE(glyphs.utf8());
    EXPECT_EQ(glyphs.enter_alternate(), c.enter);
    EXPECT_EQ(glyphs.exit_alternate(), c.exit);
    // Holds for every case: the entries have no enable string, or one that is only a delay.
    EXPECT_EQ(glyphs.enable_alternate(), "");
    for (const SevenBitCase& g : c.glyphs) {
      SCOPED_TRACE(::testing::Message()
                   << "character 0x" << std::hex << int{g.character});
      EXPECT_EQ(glyphs.For(g.character).bytes, g.bytes);
      EXPECT_EQ(glyphs.For(g.character).alternate, g.alternate);
    }
  }
}

TEST(TerminalGlyphsTest, AsciiStandsInForEveryGlyphThatIsNotAscii) {
  const GlyphCase cases[] = {
      {0x00, " "},  {0x07, "*"}, {0x0A, "#"}, {0x1B, "<"}, {0x7F, "?"},
      {0x80, "C"},  {0x81, "u"}, {0xA5, "N"}, {0xB0, "#"}, {0xB3, "|"},
      {0xBA, "|"},  {0xC4, "-"}, {0xCD, "="}, {0xC9, "+"}, {0xD9, "+"},
      {0xDB, "#"},  {0xE1, "B"}, {0xF8, "o"}, {0xFF, " "}, {0x20, " "},
      {0x5C, "\\"}, {0x7E, "~"}, {'x', "x"},
  };
  const TerminalGlyphs glyphs = TerminalGlyphs::Ascii();
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(glyphs.For(c.character).bytes, c.glyph)
        << "character 0x" << std::hex << int{c.character};
    EXPECT_FALSE(glyphs.For(c.character).alternate);
  }
  // The same character under UTF-8, for contrast: the double line itself and not "=".
  EXPECT_EQ(TerminalGlyphs::Utf8().For(0xCD).bytes, "═");
}

// Whatever the cells hold and whichever rendition they have, a seven-bit
// frame has no byte above 127, and only escape sequences among the controls.
TEST(TerminalGlyphsTest, SevenBitFramesSendNoByteAbove127) {
  TerminfoEntry linux_like = XtermLike();
  // Uses shift out and shift in, the control bytes 0x0E and 0x0F that the check below lets
  // through.
  linux_like.enter_alt_charset = "\x0e";
  linux_like.exit_alt_charset = "\x0f";
  linux_like.enable_alt_charset = "\x1b)0";
  for (const auto& [name, glyphs] :
       {std::pair{"ascii", TerminalGlyphs::Ascii()},
        std::pair{"xterm", TerminalGlyphs::SevenBit(XtermLike())},
        std::pair{"linux", TerminalGlyphs::SevenBit(linux_like)}}) {
    SCOPED_TRACE(name);
    for (const bool colour : {true, false}) {
      TerminalWriter writer(colour, glyphs);
      writer.ClearScreen();
      for (int character = 0; character < 256; ++character) {
        // Lays the characters out 80 to a row; 255 falls in column 16 of row 4. The attribute is
        // character * 7 modulo 256, and as 7 is odd, each of the 256 attributes occurs exactly
        // once.
        writer.Put(character % 80 + 1, character / 80 + 1,
                   Cell{static_cast<std::uint8_t>(character),
                        static_cast<std::uint8_t>(character * 7)});
      }
      // Must come before the bytes are taken, so that the sequences that end a frame are checked
      // as well.
      writer.ResetRendition();
      const std::string bytes = writer.TakeBytes();
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        ASSERT_LT(byte, 0x80) << "at " << i;
        if (byte < 0x20) {
          ASSERT_TRUE(byte == 0x1B || byte == 0x0E || byte == 0x0F ||
                      byte == '\r')
              << "control " << int{byte} << " at " << i;
        }
      }
    }
  }
}

TEST(TerminalGlyphsTest, KnowsTheNamesOfUtf8) {
  // Case and the hyphen don't matter, but the whole name does: "UTF-16" shares the beginning and
  // is refused.
  const struct {
    const char* codeset;
    bool utf8;
  } cases[] = {{"UTF-8", true},
               {"utf8", true},
               {"UTF8", true},
               {"utf-8", true},
               {"ANSI_X3.4-1968", false},
               {"ISO-8859-1", false},
               {"ISO-8859-15", false},
               {"KOI8-R", false},
               {"", false},
               {"UTF-16", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsUtf8Codeset(c.codeset), c.utf8) << c.codeset;
  }
}

TEST(TerminalGlyphsTest, ChosenByTheLocaleThenByTheTerminfoEntry) {
  TerminfoEntry lines;
  lines.enter_alt_charset = "\x1b(0";
  lines.exit_alt_charset = "\x1b(B";
  lines.acs_chars = "qqxx";
  const TerminfoEntry plain;
  const struct {
    std::optional<std::string> codeset;
    std::optional<std::string> term;
    std::optional<TerminfoEntry> entry;
    // 0xCD tells the three outcomes apart: the glyph itself in UTF-8, "q" in the alternate set and
    // "=" in ASCII.
    const char* line;  // what 0xCD is sent as
    bool alternate;
  } cases[] = {
      {"UTF-8", "lines", lines, "═", false},
      {"UTF-8", "unknown", std::nullopt, "═", false},
      {"ANSI_X3.4-1968", "lines", lines, "q", true},
      {"ISO-8859-1", "lines", lines, "q", true},
      {"ANSI_X3.4-1968", "plain", plain, "=", false},
      {"ANSI_X3.4-1968", "unknown", std::nullopt, "=", false},
      {"ANSI_X3.4-1968", std::nullopt, std::nullopt, "=", false},
      {std::nullopt, "lines", lines, "q", true},  // a locale not installed is C
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.codeset.value_or("(none)") << ", "
                                      << c.term.value_or("(unset)"));
    TerminalEnvironment env;
    env.codeset = c.codeset;
    env.term = c.term;
    env.terminfo = c.entry;
    const TerminalGlyphs glyphs = ChooseTerminalGlyphs(env);
    EXPECT_EQ(glyphs.For(0xCD).bytes, c.line);
    EXPECT_EQ(glyphs.For(0xCD).alternate, c.alternate);
  }
}

struct SgrCase {
  std::uint8_t attribute;
  const char* colour;
  const char* monochrome;
};

TEST(TerminalSgrTest, AttributesBecomeRenditions) {
  // The low four bits are the foreground, the next three the background. PC and ANSI swap the red
  // and blue bits: in 0x4E, background 4 becomes 1, giving 41, and foreground 14 is bright 6,
  // which becomes bright 3, giving 93. Without colour, bit 3 gives bright and foreground 1 an
  // underline. 0x88 stays invisible and isn't reversed, though its bit 7 is set.
  const SgrCase cases[] = {
      // The terminal's own colours, so that its theme stays.
      {0x07, "\x1b[0m", "\x1b[0m"},
      // PC blue (1) is ANSI 4, PC red (4) ANSI 1; bright foregrounds 90-97.
      {0x1F, "\x1b[0;97;44m", "\x1b[0;1m"},
      {0x1A, "\x1b[0;92;44m", "\x1b[0;1m"},
      {0x21, "\x1b[0;34;42m", "\x1b[0;4m"},
      {0x4E, "\x1b[0;93;41m", "\x1b[0;1m"},
      {0x0E, "\x1b[0;93;40m", "\x1b[0;1m"},
      {0x36, "\x1b[0;33;46m", "\x1b[0m"},
      {0x53, "\x1b[0;36;45m", "\x1b[0m"},
      // Reverse video and the invisible shadow of a monochrome adapter.
      {0x70, "\x1b[0;30;47m", "\x1b[0;7m"},
      {0x08, "\x1b[0;90;40m", "\x1b[0;8;1m"},
      // Bit 7 blinks in colour; without colour it is reverse video.
      {0xFF, "\x1b[0;97;47;5m", "\x1b[0;7;1m"},
      {0xF0, "\x1b[0;30;47;5m", "\x1b[0;7m"},
      {0x87, "\x1b[0;37;40;5m", "\x1b[0;7m"},
      {0x81, "\x1b[0;34;40;5m", "\x1b[0;4;7m"},
      {0x88, "\x1b[0;90;40;5m", "\x1b[0;8;1m"},
  };
  for (const SgrCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "attribute 0x" << std::hex << int{c.attribute});
    EXPECT_EQ(SgrForAttribute(c.attribute), c.colour);
    EXPECT_EQ(SgrForMonochromeAttribute(c.attribute), c.monochrome);
  }
}

TEST(TerminalSgrTest, MonochromeNeverSendsAColour) {
  // Reset, bright, underline, reverse and invisible only: never blink.
  const std::set<std::string> renditions = {"0", "1", "4", "7", "8"};
  for (int attribute = 0; attribute < 256; ++attribute) {
    const std::string sgr =
        SgrForMonochromeAttribute(static_cast<std::uint8_t>(attribute));
    ASSERT_TRUE(sgr.starts_with("\x1b[") && sgr.ends_with("m")) << attribute;
    // Cuts the two bytes of the introducer and the final "m": "\x1b[0;1m" has 6 bytes, and 3 from
    // offset 2 are "0;1". The assertion above must come first, since the cut relies on that shape.
    std::stringstream parameters(sgr.substr(2, sgr.size() - 3));
    for (std::string parameter; std::getline(parameters, parameter, ';');) {
      EXPECT_TRUE(renditions.contains(parameter))
          << "attribute " << attribute << " sends " << parameter;
    }
  }
}

}  // namespace
}  // namespace kestro
