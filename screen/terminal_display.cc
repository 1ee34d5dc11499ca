#include "screen/terminal_display.h"

#include <sys/ioctl.h>
#include <time.h>

#include <algorithm>
#include <utility>

#include "screen/terminal_output.h"

namespace kestro {
namespace {

constexpr std::chrono::nanoseconds kFrameInterval{1'000'000'000 / 60};
constexpr int kQuestionsPerClockRead = 16;
// The size of a PC text screen, for a terminal that does not tell its own.
constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 25;
constexpr Cell kBlank{' ', 0x07};

}  // namespace

// Asked once for every line the trim pass copies: the coarse clock (a few
// milliseconds) is plenty to pace 60 frames a second, and much cheaper.
std::chrono::nanoseconds TerminalDisplay::SteadyNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) +
         std::chrono::nanoseconds(now.tv_nsec);
}

TerminalDisplay::TerminalDisplay(int fd, bool colour, TerminalEvents* events,
                                 MonotonicClock now)
    : fd_(fd),
      colour_(colour),
      events_(events),
      now_(std::move(now)),
      writer_(colour) {
  ReadSize();
}

void TerminalDisplay::Present(VideoMemory& memory, bool force) {
  if (!FrameDue(force)) return;
  if (events_ != nullptr && events_->TakeRedrawRequest()) {
    ReadSize();
    whole_screen_ = true;
  }
  // Console text may have moved the cursor or changed the rendition since
  // the last frame.
  writer_.ForgetPosition();
  if (whole_screen_) StartWholeScreen();
  if (memory.cursor().shape == CursorShape::kHidden) writer_.HideCursor();
  const bool cells_sent = DrawCells(memory);
  memory.TakeDamage();
  whole_screen_ = false;
  if (cells_sent) writer_.ResetRendition();
  DrawCursor(memory.cursor(), cells_sent);
  sent_cursor_ = memory.cursor();
  if (!writer_.empty()) WriteFully(fd_, writer_.TakeBytes());
}

// Asked for every progress refresh, millions of times a run: the clock is
// only read on every 16th question.
bool TerminalDisplay::FrameDue() const {
  if (last_frame_ && ++questions_since_clock_ < kQuestionsPerClockRead) {
    return false;
  }
  questions_since_clock_ = 0;
  return !last_frame_ || now_() - *last_frame_ >= kFrameInterval;
}

bool TerminalDisplay::FrameDue(bool force) {
  const std::chrono::nanoseconds now = now_();
  if (!force && last_frame_ && now - *last_frame_ < kFrameInterval) {
    return false;
  }
  last_frame_ = now;
  return true;
}

void TerminalDisplay::ReadSize() {
  winsize size{};
  const bool known = ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
                     size.ws_row > 0;
  columns_ = known ? size.ws_col : kFallbackColumns;
  rows_ = known ? size.ws_row : kFallbackRows;
  writer_.SetColumns(columns_);
}

void TerminalDisplay::StartWholeScreen() {
  writer_.ForgetEverything();
  writer_.ClearScreen();
  sent_.assign(static_cast<std::size_t>(columns_ * rows_), kBlank);
  sent_cursor_.reset();
}

bool TerminalDisplay::DrawCells(const VideoMemory& memory) {
  const int rows = std::min(memory.rows(), rows_);
  const int columns = std::min(memory.columns(), columns_);
  bool sent = false;
  for (int row = 1; row <= rows; ++row) {
    const VideoMemory::Damage damage = memory.RowDamage(row);
    if (whole_screen_) {
      sent |= DrawRow(memory, row, 1, columns);
    } else if (damage.first != 0) {
      sent |=
          DrawRow(memory, row, damage.first, std::min(damage.last, columns));
    }
  }
  return sent;
}

bool TerminalDisplay::DrawRow(const VideoMemory& memory, int row, int first,
                              int last) {
  bool sent = false;
  for (int column = first; column <= last; ++column) {
    const Cell cell = memory.Get(column, row);
    Cell& shown = Sent(column, row);
    if (cell == shown) continue;
    writer_.Put(column, row, cell);
    shown = cell;
    sent = true;
  }
  return sent;
}

void TerminalDisplay::DrawCursor(const CursorState& cursor, bool cells_sent) {
  if (cursor.shape == CursorShape::kHidden) return;  // hidden before the cells
  const bool inside = cursor.column >= 1 && cursor.column <= columns_ &&
                      cursor.row >= 1 && cursor.row <= rows_;
  if (!inside) return;
  if (cells_sent || sent_cursor_ != cursor) {
    writer_.ShowCursorAt(cursor.column, cursor.row);
  }
}

Cell& TerminalDisplay::Sent(int column, int row) {
  return sent_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

}  // namespace kestro
