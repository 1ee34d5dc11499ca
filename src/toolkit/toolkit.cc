/*
 * Keeps text windows on one video memory. A window is made and set up by id, then displayed: the
 * cells beneath it, the text area, the current attribute and the cursor go on a stack, and its
 * interior becomes the text area. Removal works from the top of the stack and puts all of that
 * back. The setters only store values for the next painting, so they belong before DisplayWindow.
 * Drawing changes the memory alone; Update then offers it to the presenter unless a batch is open.
 */
#include "toolkit/toolkit.h"

#include <cassert>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/internal/cells.h"

namespace kestro {
namespace {

// The monochrome value that asks for the reverse video of the display.
constexpr std::uint8_t kMonoFromColour = 0xFF;
constexpr std::uint8_t kMonoReverse = 0x70;

// A mono value of 0xFF is replaced and others pass unchanged: (0x1F, 0xFF) becomes {0x1F, 0x70}.
AttrPair WindowPair(std::uint8_t colour, std::uint8_t mono) {
  return AttrPair{colour, mono == kMonoFromColour ? kMonoReverse : mono};
}

}  // namespace

Toolkit::Toolkit(VideoMemory& memory, Display& display, Keyboard& keyboard,
                 Speaker& speaker, Clock& clock)
    : memory_(memory),
      display_(display),
      keyboard_(keyboard),
      speaker_(speaker),
      clock_(clock),
      presenter_(display, clock),
      colour_(display.Colour()),
      text_area_(WholeScreen()) {}

Toolkit::Batch::Batch(Toolkit& toolkit) : toolkit_(toolkit) {
  ++toolkit_.batch_depth_;
}

// Batches nest, and only the end of the outermost one updates. That update is not forced, so the
// frame may still be held back.
Toolkit::Batch::~Batch() {
  if (--toolkit_.batch_depth_ == 0) toolkit_.Update();
}

// Reads again what the constructor took once. It also replaces a text area that a displayed window
// has set.
void Toolkit::PrepareScreen() {
  colour_ = display_.Colour();
  text_area_ = WholeScreen();
}

std::optional<WindowId> Toolkit::MakeWindow(const Rect& inner,
                                            const ColourSet& colours,
                                            WindowOptions options) {
  Window window;
  window.inner = inner;
  window.framed = options.framed;
  window.cleared = options.cleared;
  window.colours = colours;
  if (!FitsOnScreen(window)) return std::nullopt;
  windows_.push_back(std::move(window));
  // The id is the index. FreeWindow empties the slot but leaves it in place, so the other ids stay
  // valid.
  return static_cast<WindowId>(windows_.size() - 1);
}

void Toolkit::SetBodyAttr(WindowId id, std::uint8_t colour, std::uint8_t mono) {
  if (Window* window = Find(id))
    window->colours.body = WindowPair(colour, mono);
}

void Toolkit::SetBorderAttr(WindowId id, std::uint8_t colour,
                            std::uint8_t mono) {
  if (Window* window = Find(id)) {
    window->colours.frame = WindowPair(colour, mono);
  }
}

// Copies the frame's colours as they are now; a later SetBorderAttr does not reach the divider, so
// the border is set first.
void Toolkit::AddDivider(WindowId id, int inner_row, std::uint8_t left,
                         std::uint8_t line, std::uint8_t right) {
  if (Window* window = Find(id)) {
    window->dividers.push_back(
        Divider{inner_row, left, line, right, window->colours.frame});
  }
}

void Toolkit::AddTitle(WindowId id, std::string_view text, std::uint8_t colour,
                       std::uint8_t mono) {
  if (Window* window = Find(id)) {
    window->title = WindowTitle{std::string(text), AttrPair{colour, mono}};
  }
}

void Toolkit::CastShadow(WindowId id) {
  if (Window* window = Find(id)) window->shadowed = true;
}

void Toolkit::SetCursorHidden(WindowId id) {
  if (Window* window = Find(id)) window->cursor_hidden = true;
}

void Toolkit::AnimateOpening(WindowId id, int ms_per_step) {
  if (Window* window = Find(id)) window->animation_ms = ms_per_step;
}

void Toolkit::DisplayWindow(WindowId id) {
  const Window* window = Find(id);
  assert(!OnScreen(id) && "a window displayed while it is on the screen");
  if (window == nullptr || OnScreen(id)) return;
  // Saved before the animation paints anything, or the copy would hold the window's own boxes.
  // Covered() takes in the shadow's cells too.
  stack_.push_back(
      ShownWindow{id, SavedCells(memory_, window->Covered()),
                  SavedState{text_area_, current_attr_, memory_.cursor()}});
  // Each box is at least as large as the last and covers it, so nothing has to be restored between
  // steps.
  if (Animated(*window)) {
    for (const Rect& box : AnimationSteps(window->Outline())) {
      PaintAnimationStep(memory_, *window, box, colour_);
      WaitMs(window->animation_ms);
    }
  }
  PaintWindow(memory_, *window, colour_);
  // From here on ScreenCentre, ClearScreen and PlaceCursor work inside this window.
  text_area_ = window->inner;
  current_attr_ = Pick(window->colours.body, colour_);
  memory_.SetCursor(CursorState{
      window->inner.left, window->inner.top,
      window->cursor_hidden ? CursorShape::kHidden : CursorShape::kUnderline});
  Update();
}

// Only the top window can go, because its saved cells may include parts of the windows below. The
// shadow is lifted first, then the boxes shrink, then everything saved returns.
void Toolkit::RemoveWindow(WindowId id) {
  const bool current = !stack_.empty() && stack_.back().id == id;
  assert(current && "a window removed that is not the current one");
  if (!current) return;
  const ShownWindow shown = std::move(stack_.back());
  stack_.pop_back();
  if (const Window* window = Find(id)) {
    if (window->shadowed) {
      for (const Rect& strip : ShadowStrips(window->Outline())) {
        shown.beneath.Restore(memory_, strip);
      }
    }
    if (Animated(*window)) {
      const std::vector<Rect> steps = AnimationSteps(window->Outline());
      for (auto box = steps.rbegin(); box != steps.rend(); ++box) {
        // The boxes get smaller here, so without this the rim of the previous one would stay
        // around the next.
        shown.beneath.Restore(memory_, window->Outline());
        PaintAnimationStep(memory_, *window, *box, colour_);
        WaitMs(window->animation_ms);
      }
    }
  }
  shown.beneath.Restore(memory_);
  text_area_ = shown.before.text_area;
  current_attr_ = shown.before.current_attr;
  memory_.SetCursor(shown.before.cursor);
  // Update may leave a frame for a later call; after the last window the change goes out through
  // PresentNow instead.
  if (stack_.empty()) {
    PresentNow();
  } else {
    Update();
  }
}

void Toolkit::FreeWindow(WindowId id) {
  const Window* window = Find(id);
  assert(!OnScreen(id) && "a window freed while it is on the screen");
  if (window == nullptr || OnScreen(id)) return;
  windows_[static_cast<std::size_t>(id)].reset();
}

// Forgets which windows are displayed without restoring their cells, text area, attribute or
// cursor. The windows themselves stay made.
void Toolkit::FreeWindowStack() { stack_ = {}; }

Rect Toolkit::GetInnerRect(WindowId id) const {
  const Window* window = Find(id);
  return window == nullptr ? Rect{} : window->inner;
}

void Toolkit::SetInnerRect(WindowId id, const Rect& inner) {
  Window* window = Find(id);
  assert(!OnScreen(id) && "a window resized while it is on the screen");
  if (window == nullptr || OnScreen(id)) return;
  // Tried on a copy, so a rectangle that does not fit leaves the window as it was. The caller is
  // not told; GetInnerRect shows the outcome.
  Window moved = *window;
  moved.inner = inner;
  if (FitsOnScreen(moved)) window->inner = inner;
}

Window* Toolkit::Find(WindowId id) {
  // Casting const away is valid because this overload runs on a Toolkit that is not const.
  return const_cast<Window*>(std::as_const(*this).Find(id));
}

const Window* Toolkit::Find(WindowId id) const {
  const auto index = static_cast<std::size_t>(id);
  const bool made = index < windows_.size() && windows_[index];
  assert(made && "a window id that was freed, or never given");
  return made ? &*windows_[index] : nullptr;
}

bool Toolkit::OnScreen(WindowId id) const {
  for (const ShownWindow& shown : stack_) {
    if (shown.id == id) return true;
  }
  return false;
}

Rect Toolkit::WholeScreen() const {
  return Rect{1, 1, memory_.columns(), memory_.rows()};
}

// The shadow is not counted: a window may touch the right or bottom edge and lose its shadow
// there. On an 80 by 25 screen a framed interior has columns 2 to 79 and rows 2 to 24.
bool Toolkit::FitsOnScreen(const Window& window) const {
  return !window.inner.Empty() && window.Outline().Within(WholeScreen());
}

bool Toolkit::Animated(const Window& window) const {
  return window.animation_ms > 0 && display_.Visible();
}

void Toolkit::Update() {
  if (batch_depth_ == 0) presenter_.Present(memory_, false);
}

// The writes, the cursor, the waits and the tones.

void Toolkit::WindowWrite(WindowId id, std::string_view text, int row,
                          int column, std::uint8_t attribute) {
  const Window* window = Find(id);
  assert(OnScreen(id) && "a write in a window that is not on the screen");
  if (window == nullptr || !OnScreen(id)) return;
  const Rect& inner = window->inner;
  if (row < 1 || row > inner.Height() || column < 1 || column > inner.Width()) {
    return;
  }
  // The check above keeps the count at 1 or more. In an interior 20 wide, text from column 15
  // keeps 6 bytes.
  text = text.substr(0, static_cast<std::size_t>(inner.Width() - column + 1));
  PutText(memory_, inner.left + column - 1, inner.top + row - 1, text,
          attribute);
  Update();
}

void Toolkit::WindowCentre(WindowId id, std::string_view text, int row,
                           std::uint8_t attribute) {
  const int width = GetInnerRect(id).Width();
  const int length = static_cast<int>(text.size());
  // A text of 7 in a width of 20 starts at 13 / 2 + 1 = 7, with 6 cells before it and 7 after. A
  // longer one starts at column 1 and WindowWrite cuts its end.
  const int column = length >= width ? 1 : (width - length) / 2 + 1;
  WindowWrite(id, text, row, column, attribute);
}

// Row and column count from the screen's corner, whatever the text area, and the text is cut only
// at the memory's edge.
void Toolkit::ScreenWrite(std::string_view text, int row, int column,
                          std::uint8_t attribute) {
  PutText(memory_, column, row, text, attribute);
  Update();
}

void Toolkit::ScreenCentre(std::string_view text, int row,
                           std::uint8_t attribute) {
  const int length = static_cast<int>(text.size());
  // In columns 1 to 80 a text of 10 starts at 40 - 5 + 1 = 36 and ends at 45, leaving 35 on each
  // side. The result is a screen column, as ScreenWrite expects.
  const int column =
      (text_area_.left + text_area_.right - 1) / 2 - length / 2 + 1;
  ScreenWrite(text, text_area_.top + row - 1, column, attribute);
}

void Toolkit::ClearScreen() {
  FillRect(memory_, text_area_, Cell{' ', current_attr_});
  // Changing a copy of the state keeps the cursor's shape, so a hidden cursor stays hidden.
  CursorState cursor = memory_.cursor();
  cursor.column = text_area_.left;
  cursor.row = text_area_.top;
  memory_.SetCursor(cursor);
  Update();
}

// Counts from the text area's corner, and ignores a place outside it: with the area starting at
// column 10, column 3 is screen column 12.
void Toolkit::PlaceCursor(int column, int row) {
  if (column < 1 || row < 1 || column > text_area_.Width() ||
      row > text_area_.Height()) {
    return;
  }
  CursorState cursor = memory_.cursor();
  cursor.column = text_area_.left + column - 1;
  cursor.row = text_area_.top + row - 1;
  memory_.SetCursor(cursor);
  Update();
}

void Toolkit::UnderlineCursor() {
  CursorState cursor = memory_.cursor();
  cursor.shape = CursorShape::kUnderline;
  memory_.SetCursor(cursor);
  Update();
}

void Toolkit::WaitMs(int ms) {
  if (ms <= 0 || !display_.Visible()) return;
  // Presented before the wait, so that what was just drawn can be seen during it.
  PresentNow();
  clock_.WaitMs(ms);
}

void Toolkit::Tone(int hz, int ms) {
  ToneOn(hz);
  // Without an audible speaker the tone takes no time. WaitMs also presents the pending changes,
  // and returns at once when the display is not visible.
  if (speaker_.Audible()) WaitMs(ms);
  ToneOff();
}

}  // namespace kestro
