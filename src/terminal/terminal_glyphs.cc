#include "terminal/terminal_glyphs.h"

#include <cctype>

#include "terminal/cp437.h"
#include "terminal/cp437_ascii.h"
#include "terminal/cp437_line_drawing.h"

namespace kestro {
namespace {

bool Printable(char c) { return c >= 0x20 && c <= 0x7E; }

// A control sequence of seven-bit bytes, with terminfo's padding ("$<5>",
// a delay for slow terminals) taken out; nothing when it has a byte above
// 127 or nothing is left.
std::optional<std::string> SevenBitSequence(
    const std::optional<std::string>& capability) {
  if (!capability) return std::nullopt;
  std::string sequence;
  for (std::size_t i = 0; i < capability->size(); ++i) {
    const char c = (*capability)[i];
    if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
    // In "ESC ( 0 $<5>" the '$' is byte 3 and i jumps to the '>' at byte 6, leaving "ESC ( 0". A
    // "$<" that is never closed is kept as it stands.
    if (c == '$' && i + 1 < capability->size() && (*capability)[i + 1] == '<') {
      const std::size_t end = capability->find('>', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    sequence += c;
  }
  if (sequence.empty()) return std::nullopt;
  return sequence;
}

// The character that `acsc` pairs with a VT100 symbol, when it is one a
// terminal shows as printable ASCII.
std::optional<char> AcsCharacter(std::string_view acsc, char symbol) {
  // Steps by pairs, so a shown character is never mistaken for a symbol: in "qDx3", 'x' gives '3'
  // and 'D' gives nothing. An odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    if (acsc[i] == symbol && Printable(acsc[i + 1])) return acsc[i + 1];
  }
  return std::nullopt;
}

}  // namespace

TerminalGlyphs::TerminalGlyphs(bool utf8) : utf8_(utf8) {
  for (int character = 0; character < 256; ++character) {
    seven_bit_[static_cast<std::size_t>(character)] =
        Cp437Ascii(static_cast<std::uint8_t>(character));
  }
}

TerminalGlyphs TerminalGlyphs::Utf8() { return TerminalGlyphs(true); }

TerminalGlyphs TerminalGlyphs::Ascii() { return TerminalGlyphs(false); }

TerminalGlyphs TerminalGlyphs::SevenBit(
    const std::optional<TerminfoEntry>& entry) {
  TerminalGlyphs glyphs(false);
  if (!entry || !entry->acs_chars) return glyphs;
  const std::optional<std::string> enter =
      SevenBitSequence(entry->enter_alt_charset);
  const std::optional<std::string> exit =
      SevenBitSequence(entry->exit_alt_charset);
  // Both are needed: without an exit, later text would stay in the alternate set. The table is
  // still plain ASCII here.
  if (!enter || !exit) return glyphs;
  for (int character = 0; character < 256; ++character) {
    const auto byte = static_cast<std::uint8_t>(character);
    const std::optional<char> symbol = Cp437LineDrawing(byte);
    if (!symbol) continue;
    if (const std::optional<char> shown =
            AcsCharacter(*entry->acs_chars, *symbol)) {
      glyphs.seven_bit_[byte] = *shown;
      glyphs.alternate_.set(byte);
    }
  }
  if (!glyphs.has_alternate()) return glyphs;
  glyphs.enter_ = *enter;
  glyphs.exit_ = *exit;
  // Optional, unlike the other two: when absent it is empty and adds no bytes.
  glyphs.enable_ =
      SevenBitSequence(entry->enable_alt_charset).value_or(std::string());
  return glyphs;
}

TerminalGlyphs::Glyph TerminalGlyphs::For(std::uint8_t character) const {
  if (utf8_) return Glyph{Cp437Glyph(character), false};
  // This view points into the object's own table, so it must not outlive the object.
  return Glyph{std::string_view(&seven_bit_[character], 1),
               alternate_.test(character)};
}

bool IsUtf8Codeset(std::string_view codeset) {
  // Case, '-' and '_' do not count: "UTF-8" and "utf_8" both become "utf8".
  std::string letters;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return letters == "utf8";
}

TerminalGlyphs ChooseTerminalGlyphs(const TerminalEnvironment& env) {
  if (env.codeset && IsUtf8Codeset(*env.codeset)) {
    return TerminalGlyphs::Utf8();
  }
  if (!env.term || env.term->empty()) return TerminalGlyphs::Ascii();
  return TerminalGlyphs::SevenBit(env.terminfo);
}

}  // namespace kestro
