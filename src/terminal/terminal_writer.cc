#include "terminal/terminal_writer.h"

#include <string_view>
#include <utility>

#include "terminal/sgr.h"

namespace kestro {
namespace {

constexpr std::uint8_t kDefaultAttribute = 0x07;

// "ESC [ n final", with n left out where it is 1.
std::string Csi(int n, char final) {
  std::string sequence = "\x1b[";
  if (n != 1) sequence += std::to_string(n);
  sequence += final;
  return sequence;
}

std::string CursorPosition(int column, int row) {
  if (column == 1) return row == 1 ? "\x1b[H" : Csi(row, 'H');
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

void KeepShorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

}  // namespace

void TerminalWriter::ForgetPosition() {
  column_.reset();
  row_.reset();
  attribute_.reset();
}

void TerminalWriter::ForgetEverything() {
  ForgetPosition();
  cursor_visible_.reset();
  alternate_.reset();
}

// Someone else may have used the terminal since the set was made ready
// (the program was stopped), so it is made ready with every clear.
void TerminalWriter::ClearScreen() {
  if (glyphs_.has_alternate()) {
    bytes_ += glyphs_.enable_alternate();
    SetAlternate(false);
  }
  bytes_ += "\x1b[0m\x1b[2J";
  attribute_ = kDefaultAttribute;
}

void TerminalWriter::Put(int column, int row, Cell cell) {
  const TerminalGlyphs::Glyph glyph = glyphs_.For(cell.character);
  MoveTo(column, row);
  SetAttribute(cell.attribute);
  SetAlternate(glyph.alternate);
  bytes_ += glyph.bytes;
  // In the last column the terminal waits to wrap; where the cursor then
  // stands differs between terminals, so the next move goes out in full.
  if (column < columns_) {
    column_ = column + 1;
  } else {
    column_.reset();
    row_.reset();
  }
}

void TerminalWriter::ResetRendition() {
  SetAlternate(false);
  SetAttribute(kDefaultAttribute);
}

void TerminalWriter::HideCursor() { SetCursorVisible(false); }

void TerminalWriter::ShowCursorAt(int column, int row) {
  MoveTo(column, row);
  SetCursorVisible(true);
}

std::string TerminalWriter::TakeBytes() { return std::exchange(bytes_, {}); }

void TerminalWriter::MoveTo(int column, int row) {
  if (column_ == column && row_ == row) return;
  std::string best = CursorPosition(column, row);
  if (row_ == row && column_) {
    const int right = column - *column_;
    KeepShorter(best, right > 0 ? Csi(right, 'C') : Csi(-right, 'D'));
    if (column == 1) KeepShorter(best, "\r");
  } else if (column_ == column && row_) {
    const int down = row - *row_;
    KeepShorter(best, down > 0 ? Csi(down, 'B') : Csi(-down, 'A'));
  }
  bytes_ += best;
  column_ = column;
  row_ = row;
}

void TerminalWriter::SetAttribute(std::uint8_t attribute) {
  if (attribute_ == attribute) return;
  bytes_ += colour_ ? SgrForAttribute(attribute)
                    : SgrForMonochromeAttribute(attribute);
  attribute_ = attribute;
  // A rendition may end the alternate set on a terminal that selects it
  // as a rendition (SCO's "ESC [ 11 m"); elsewhere it stays.
  if (alternate_ != false) alternate_.reset();
}

void TerminalWriter::SetAlternate(bool alternate) {
  if (!glyphs_.has_alternate() || alternate_ == alternate) return;
  bytes_ += alternate ? glyphs_.enter_alternate() : glyphs_.exit_alternate();
  alternate_ = alternate;
}

void TerminalWriter::SetCursorVisible(bool visible) {
  if (cursor_visible_ == visible) return;
  bytes_ += visible ? "\x1b[?25h" : "\x1b[?25l";
  cursor_visible_ = visible;
}

}  // namespace kestro
