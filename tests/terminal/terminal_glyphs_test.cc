#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "terminal/cp437.h"
#include "terminal/sgr.h"

namespace kestro {
namespace {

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
    EXPECT_EQ(Cp437Glyph(c.character), c.glyph)
        << "character 0x" << std::hex << int{c.character};
  }
}

// Decodes one UTF-8 sequence; -1 when `bytes` is not exactly one.
long SingleCodePoint(std::string_view bytes) {
  if (bytes.empty()) return -1;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC0 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                                           : 4;
  if (length == 0 || bytes.size() != length) return -1;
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
    EXPECT_GE(code, 0x20) << "character " << character;
    EXPECT_FALSE(code >= 0x7F && code < 0xA0) << "character " << character;
  }
}

struct SgrCase {
  std::uint8_t attribute;
  const char* colour;
  const char* monochrome;
};

TEST(TerminalSgrTest, AttributesBecomeRenditions) {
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
      // Bit 7 blinks.
      {0xFF, "\x1b[0;97;47;5m", "\x1b[0;1;5m"},
      {0xF0, "\x1b[0;30;47;5m", "\x1b[0;7;5m"},
      {0x87, "\x1b[0;37;40;5m", "\x1b[0;5m"},
  };
  for (const SgrCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "attribute 0x" << std::hex << int{c.attribute});
    EXPECT_EQ(SgrForAttribute(c.attribute), c.colour);
    EXPECT_EQ(SgrForMonochromeAttribute(c.attribute), c.monochrome);
  }
}

TEST(TerminalSgrTest, MonochromeNeverSendsAColour) {
  // Reset, bright, underline, blink, reverse and invisible only.
  const std::set<std::string> renditions = {"0", "1", "4", "5", "7", "8"};
  for (int attribute = 0; attribute < 256; ++attribute) {
    const std::string sgr =
        SgrForMonochromeAttribute(static_cast<std::uint8_t>(attribute));
    ASSERT_TRUE(sgr.starts_with("\x1b[") && sgr.ends_with("m")) << attribute;
    std::stringstream parameters(sgr.substr(2, sgr.size() - 3));
    for (std::string parameter; std::getline(parameters, parameter, ';');) {
      EXPECT_TRUE(renditions.contains(parameter))
          << "attribute " << attribute << " sends " << parameter;
    }
  }
}

}  // namespace
}  // namespace kestro
