/*
 * Turns cell writes and cursor requests into escape sequences gathered in one buffer. Drawing
 * calls pass through MoveTo, SetAttribute and SetCursorVisible, which append only what differs
 * from the remembered terminal state and then update it. That state describes the terminal once
 * the buffered bytes have reached it, so they must be sent whole and in order, or the state
 * forgotten. An empty optional equals no value, which forces the next sequence out.
 */
#include "terminal/terminal_writer.h"

#include <string_view>
#include <utility>

#include "terminal/cp437.h"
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
  // A tie keeps the absolute position, which MoveTo offers first.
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
}

void TerminalWriter::ClearScreen() {
  bytes_ += "\x1b[0m\x1b[2J";
  // 2J leaves the cursor where it is, so the remembered position still holds.
  attribute_ = kDefaultAttribute;
}

void TerminalWriter::Put(int column, int row, Cell cell) {
  MoveTo(column, row);
  SetAttribute(cell.attribute);
  bytes_ += Cp437Glyph(cell.character);
  // In the last column the terminal waits to wrap; where the cursor then
  // stands differs between terminals, so the next move goes out in full.
  if (column < columns_) {
    column_ = column + 1;
  } else {
    column_.reset();
    row_.reset();
  }
}

void TerminalWriter::ResetRendition() { SetAttribute(kDefaultAttribute); }

void TerminalWriter::HideCursor() { SetCursorVisible(false); }

void TerminalWriter::ShowCursorAt(int column, int row) {
  MoveTo(column, row);
  SetCursorVisible(true);
}

// Only the buffer is emptied; the next frame builds on the remembered state.
std::string TerminalWriter::TakeBytes() { return std::exchange(bytes_, {}); }

void TerminalWriter::MoveTo(int column, int row) {
  if (column_ == column && row_ == row) return;
  std::string best = CursorPosition(column, row);
  if (row_ == row && column_) {
    // Never 0, since equal positions returned above. From column 10 to 12 in row 5, ESC[2C takes 4
    // bytes against 7 for ESC[5;12H.
    const int right = column - *column_;
    KeepShorter(best, right > 0 ? Csi(right, 'C') : Csi(-right, 'D'));
    // One byte, shorter than any escape sequence here.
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
}

void TerminalWriter::SetCursorVisible(bool visible) {
  if (cursor_visible_ == visible) return;
  bytes_ += visible ? "\x1b[?25h" : "\x1b[?25l";
  cursor_visible_ = visible;
}

}  // namespace kestro
