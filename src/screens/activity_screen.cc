#include "screens/activity_screen.h"

#include <charconv>
#include <string>

#include "files/visible_text.h"
#include "screens/program_texts.h"

namespace kestro {
namespace {

constexpr ColourSet kColourSet{
    .body = {0x1F, 0x07}, .frame = {0x1A, 0x07}, .shadow = {0x08, 0x08}};

constexpr Rect kBackgroundInner{2, 2, 79, 24};
constexpr Rect kActivityInner{10, 11, 71, 17};
constexpr Rect kErrorInner{18, 6, 62, 6};

constexpr std::uint8_t kDividerLeft = 0xC3;
constexpr std::uint8_t kDividerLine = 0xC4;
constexpr std::uint8_t kDividerRight = 0xB4;
constexpr int kAnimationMsPerStep = 10;
constexpr WindowId kNeverGiven{-1};

// Asks for the monochrome attribute the toolkit derives itself (0x70 for a
// window) or, for texts, for the byte 0xFF as it stands.
constexpr std::uint8_t kMono = 0xFF;
constexpr std::uint8_t kLabelColour = 0x21;
constexpr std::uint8_t kValueColour = 0x2F;
constexpr std::uint8_t kThankYouColour = 0x0E;

constexpr int kStatusRow = 1;
constexpr int kStatusField = 58;
constexpr int kHeaderRow = 1;
constexpr int kNoticeRow = 23;
constexpr int kThankYouRow = 12;

struct Label {
  int row;
  int column;
  std::string_view text;
};

// In the order they are written.
constexpr Label kLabels[] = {
    {4, 5, "     Activity Starts: "}, {4, 40, " Reading : "},
    {5, 5, "      New Log Starts: "}, {5, 40, "Trimming : "},
    {6, 5, "   Currently Reading: "}, {6, 40, " Writing : "},
};
constexpr int kDateColumn = 27;
constexpr int kCounterColumn = 51;
constexpr int kFirstFieldRow = 4;
constexpr std::size_t kDateWidth = 8;
constexpr std::size_t kCounterWidth = 10;

std::string HeaderLine() {
  std::string header = "Kestro \a Version ";
  header += kVersionText;
  header += " \a Compile date (";
  header += kCompileDate;
  header += ")";
  return header;
}

// The text in the middle of a field of blanks, so that it covers the whole
// of the previous status text; a text as wide as the field stays as it is.
std::string StatusField(std::string_view text) {
  const int length = static_cast<int>(text.size());
  if (length >= kStatusField) return std::string(text);
  std::string field(static_cast<std::size_t>((kStatusField - length) / 2), ' ');
  field += text;
  field.resize(kStatusField, ' ');
  return field;
}

// The text of a wait and the seconds it has lasted, within the status
// field: a long text gives way to the seconds.
std::string WaitingText(std::string_view text, int seconds) {
  const std::string count = std::to_string(seconds);
  const std::size_t room = kStatusField - count.size() - 3;
  std::string shown(text.substr(0, room));
  shown.append(" ").append(count).append(" s");
  return shown;
}

}  // namespace

ActivityScreen::ActivityScreen(Toolkit& toolkit, Console& console,
                               Console* waiting_echo)
    : toolkit_(toolkit), console_(console), waiting_echo_(waiting_echo) {}

void ActivityScreen::PrepareScreen() { toolkit_.PrepareScreen(); }

bool ActivityScreen::BuildWindows() {
  if (error_) return true;
  background_ = MakeFramedWindow(kBackgroundInner);
  if (!background_) return false;
  for (const int row : {2, 22}) {
    toolkit_.AddDivider(*background_, row, kDividerLeft, kDividerLine,
                        kDividerRight);
  }
  toolkit_.SetCursorHidden(*background_);

  activity_ = MakeFramedWindow(kActivityInner);
  if (!activity_) return false;
  SetUpActivityWindow(*activity_);

  error_ = MakeFramedWindow(kErrorInner);
  if (!error_) return false;
  SetUpErrorWindow(*error_);
  return true;
}

// The run builds the windows before it draws in them. Drawing in one that
// is not built is the caller's fault: it reaches the toolkit as a handle the
// toolkit never gave, which stops a debug build.
WindowId ActivityScreen::Built(const std::optional<WindowId>& window) {
  return window.value_or(kNeverGiven);
}

std::optional<WindowId> ActivityScreen::MakeFramedWindow(const Rect& inner) {
  return toolkit_.MakeWindow(inner, kColourSet,
                             WindowOptions{.framed = true, .cleared = true});
}

// The frame pair is set before the divider is added, which takes it.
void ActivityScreen::SetUpActivityWindow(WindowId window) {
  toolkit_.SetBodyAttr(window, 0x2F, kMono);
  toolkit_.SetBorderAttr(window, 0x21, kMono);
  toolkit_.AddDivider(window, 2, kDividerLeft, kDividerLine, kDividerRight);
  toolkit_.AddTitle(window, " Activity Window ", 0x21, kMono);
  toolkit_.CastShadow(window);
  toolkit_.SetCursorHidden(window);
  toolkit_.AnimateOpening(window, kAnimationMsPerStep);
}

void ActivityScreen::SetUpErrorWindow(WindowId window) {
  toolkit_.SetBodyAttr(window, 0x4F, kMono);
  toolkit_.SetBorderAttr(window, 0x4E, kMono);
  toolkit_.AddTitle(window, " Error Message! ", 0x4E, kMono);
  toolkit_.CastShadow(window);
  toolkit_.SetCursorHidden(window);
  toolkit_.AnimateOpening(window, kAnimationMsPerStep);
}

void ActivityScreen::ShowStartScreen() {
  toolkit_.ClearScreen();
  toolkit_.DisplayWindow(Built(background_));
  toolkit_.ScreenCentre(HeaderLine(), kHeaderRow, toolkit_.CurrentAttr());
  toolkit_.ScreenCentre(kNoticeLine, kNoticeRow, toolkit_.CurrentAttr());
  toolkit_.DisplayWindow(Built(activity_));
  shown_dates_ = {};
  shown_counters_ = {};
}

void ActivityScreen::DrawLabels() {
  Toolkit::Batch batch(toolkit_);
  for (const Label& label : kLabels) {
    toolkit_.WindowWrite(Built(activity_), label.text, label.row, label.column,
                         toolkit_.PickAttr(kLabelColour, kMono));
  }
}

void ActivityScreen::ClearProgress() {
  pending_.reset();
  shown_dates_ = {};
  shown_counters_ = {};
  Toolkit::Batch batch(toolkit_);
  const std::uint8_t attribute = toolkit_.PickAttr(kValueColour, kMono);
  for (int row = kFirstFieldRow; row < kFirstFieldRow + 3; ++row) {
    toolkit_.WindowWrite(Built(activity_), std::string(kDateWidth, ' '), row,
                         kDateColumn, attribute);
    toolkit_.WindowWrite(Built(activity_), std::string(kCounterWidth, ' '), row,
                         kCounterColumn, attribute);
  }
}

void ActivityScreen::StatusLine(std::string_view text) {
  waiting_.reset();
  ShowStatus(text);
}

// A new status is news the person should not wait for: its frame goes out
// now, whenever the last one went.
void ActivityScreen::ShowStatus(std::string_view text) {
  ShowHeldProgress();
  toolkit_.WindowCentre(Built(activity_), StatusField(text), kStatusRow,
                        toolkit_.CurrentAttr());
  toolkit_.PresentNow();
}

void ActivityScreen::Waiting(std::string_view text) {
  waiting_ = std::string(text);
  ShowStatus(text);
  if (toolkit_.Visible() || waiting_echo_ == nullptr) return;
  // The text may name a process, whose name is its owner's to choose.
  waiting_echo_->Write(VisibleText(text));
  waiting_echo_->Write("\n");
}

// Where nobody sees the screen, the one line that Waiting wrote says it
// all.
void ActivityScreen::StillWaiting(int seconds) {
  if (!waiting_) return;
  ShowStatus(WaitingText(*waiting_, seconds));
}

// Comes many times a second while the pass works, more often than a frame
// goes out: the values are kept, and written into the fields only when a
// frame is due or before anything else is drawn.
void ActivityScreen::RefreshProgress(const Progress& progress) {
  pending_ = progress;
  if (toolkit_.FrameDue()) ShowHeldProgress();
}

// Writes the six fields, each over what it held, and asks the display for
// one frame at most.
void ActivityScreen::ShowHeldProgress() {
  if (!pending_) return;
  const Progress& progress = *pending_;
  Toolkit::Batch batch(toolkit_);
  const std::uint8_t attribute = toolkit_.PickAttr(kValueColour, kMono);
  RefreshDate(shown_dates_[0], progress.activity_starts_date, 4, attribute);
  RefreshCounter(shown_counters_[0], progress.lines_read, 4, attribute);
  RefreshDate(shown_dates_[1], progress.new_log_starts_date, 5, attribute);
  RefreshCounter(shown_counters_[1], progress.lines_trimmed, 5, attribute);
  RefreshDate(shown_dates_[2], progress.currently_reading_date, 6, attribute);
  RefreshCounter(shown_counters_[2], progress.lines_written, 6, attribute);
  pending_.reset();
}

void ActivityScreen::RefreshDate(std::string& shown, const std::string& text,
                                 int row, std::uint8_t attribute) {
  if (shown == text) return;
  shown = text;
  toolkit_.WindowWrite(Built(activity_), text, row, kDateColumn, attribute);
}

// The digits are written over the field without blanking it, so a shorter
// number leaves the tail of a longer one standing.
void ActivityScreen::RefreshCounter(ShownCounter& shown, std::uint64_t value,
                                    int row, std::uint8_t attribute) {
  if (shown.drawn && shown.value == value) return;
  shown = ShownCounter{true, value};
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  toolkit_.WindowWrite(
      Built(activity_),
      std::string_view(digits, static_cast<std::size_t>(end - digits)), row,
      kCounterColumn, attribute);
}

void ActivityScreen::TearDownWindows(std::uint8_t saved_text_attribute) {
  CloseWindowsAfterError();
  toolkit_.UnderlineCursor();
  toolkit_.SetCurrentAttr(saved_text_attribute);
}

void ActivityScreen::CloseWindowsAfterError() {
  ShowHeldProgress();
  for (std::optional<WindowId>* window : {&activity_, &background_}) {
    if (!*window) continue;
    // Memory that ran out while the start screen was drawn can leave a
    // window built that never reached the screen.
    if (toolkit_.OnScreen(**window)) toolkit_.RemoveWindow(**window);
    toolkit_.FreeWindow(**window);
    window->reset();
  }
  toolkit_.FreeWindowStack();
}

void ActivityScreen::ShowClosingScreen() {
  toolkit_.ClearScreen();
  toolkit_.ScreenCentre("Thank you for using Kestro!", kThankYouRow,
                        toolkit_.PickAttr(kThankYouColour, kMono));
  toolkit_.PlaceCursor(1, kThankYouRow + 1);
  // A run nobody watches prints nothing on success.
  if (!toolkit_.Visible()) return;
  toolkit_.PresentNow();
  console_.Write("\n");
}

}  // namespace kestro
