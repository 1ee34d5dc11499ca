#ifndef KESTRO_TERMINAL_TERMINAL_GLYPHS_H_
#define KESTRO_TERMINAL_TERMINAL_GLYPHS_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/terminal_environment.h"
#include "terminal/terminfo_entry.h"

namespace kestro {

// How the code-page-437 glyphs of the cells reach a terminal. Where the
// locale's character set is UTF-8, as UTF-8; anywhere else in seven bits, so
// that no byte above 127 is ever sent: lines, corners and shades from the
// terminal's alternate character set where its terminfo entry declares one
// (between `enter` and `exit`, as ncurses draws lines), and the ASCII
// stand-in for every other glyph.
class TerminalGlyphs {
 public:
  struct Glyph {
    std::string_view bytes;
    bool alternate = false;  // to be sent in the alternate character set
  };

  static TerminalGlyphs Utf8();
  static TerminalGlyphs Ascii();
  // The alternate character set of `entry` for the glyphs it has; Ascii
  // when it declares none that can be used.
  static TerminalGlyphs SevenBit(const std::optional<TerminfoEntry>& entry);

  Glyph For(std::uint8_t character) const;

  bool utf8() const { return utf8_; }
  bool has_alternate() const { return alternate_.any(); }
  // The sequences around alternate glyphs; empty without them. `enable`
  // goes out once before the first, on terminals that need it.
  const std::string& enter_alternate() const { return enter_; }
  const std::string& exit_alternate() const { return exit_; }
  const std::string& enable_alternate() const { return enable_; }

 private:
  explicit TerminalGlyphs(bool utf8);

  bool utf8_;
  std::array<char, 256> seven_bit_{};
  std::bitset<256> alternate_;
  std::string enter_;
  std::string exit_;
  std::string enable_;
};

// True for the names that C libraries give UTF-8 ("UTF-8", "utf8").
bool IsUtf8Codeset(std::string_view codeset);

// The glyphs for the terminal that `env` describes: by the locale's
// character set, then by the terminal's terminfo entry.
TerminalGlyphs ChooseTerminalGlyphs(const TerminalEnvironment& env);

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_GLYPHS_H_
