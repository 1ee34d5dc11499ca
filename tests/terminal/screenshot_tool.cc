// Pictures of Kestro's windows for the README, made from a real run: the
// built program runs on a pseudo-terminal in a scratch directory, and the
// terminal emulator's screen at the chosen moment is written as SVG.
//   kestro_screenshot activity|error KESTRO_BINARY OUTPUT.svg
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/local_dates.h"
#include "support/scratch_dir.h"
#include "terminal/pty_session.h"
#include "terminal/vterm_screen.h"

namespace kestro {
namespace {

using testing::DateText;
using testing::PtySession;
using testing::ScratchDir;
using testing::ScreenCell;
using testing::VtermScreen;

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 18;
// DejaVu Sans Mono's ascent and descent together are 1.164 em; at this size
// they fill the cell's height, so box-drawing lines join from row to row.
constexpr double kFontSize = 15.46;
constexpr double kBaseline = 14.35;  // the ascent, from the cell's top

// The VGA text-mode colours, indexed as the terminal's palette (ANSI order).
constexpr std::array<std::string_view, 16> kVgaPalette = {
    "#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA",
    "#00AAAA", "#AAAAAA", "#555555", "#FF5555", "#55FF55", "#FFFF55",
    "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF"};
constexpr int kDefaultForeground = 7;
constexpr int kDefaultBackground = 0;

struct CellColours {
  int foreground;
  int background;
};

int PaletteIndexOr(const std::optional<int>& index, int fallback) {
  return index && *index >= 0 && *index < 16 ? *index : fallback;
}

CellColours ColoursOf(const ScreenCell& cell) {
  CellColours colours{PaletteIndexOr(cell.foreground, kDefaultForeground),
                      PaletteIndexOr(cell.background, kDefaultBackground)};
  if (cell.reverse) std::swap(colours.foreground, colours.background);
  return colours;
}

std::string XmlEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// One rect for each run of cells with the same background on a row.
std::string BackgroundRects(const VtermScreen& screen, int row) {
  std::string svg;
  const int y = (row - 1) * kCellHeight;
  int start = 1;
  for (int column = 2; column <= screen.columns() + 1; ++column) {
    const int colour = ColoursOf(screen.CellAt(start, row)).background;
    if (column <= screen.columns() &&
        ColoursOf(screen.CellAt(column, row)).background == colour) {
      continue;
    }
    svg += "<rect x=\"" + std::to_string((start - 1) * kCellWidth) + "\" y=\"" +
           std::to_string(y) + "\" width=\"" +
           std::to_string((column - start) * kCellWidth) + "\" height=\"" +
           std::to_string(kCellHeight) + "\" fill=\"" +
           std::string(kVgaPalette[colour]) + "\"/>\n";
    start = column;
  }
  return svg;
}

// One text for each run of visible glyphs in the same colour on a row, each
// glyph placed at its cell so that the grid holds whatever the font's
// advance is.
std::string GlyphRuns(const VtermScreen& screen, int row) {
  std::string svg;
  const std::string baseline = Decimal((row - 1) * kCellHeight + kBaseline);
  std::string positions;
  std::string glyphs;
  int colour = -1;
  auto finish_run = [&] {
    if (glyphs.empty()) return;
    svg += "<text x=\"" + positions + "\" y=\"" + baseline + "\" fill=\"" +
           std::string(kVgaPalette[colour]) + "\">" + XmlEscaped(glyphs) +
           "</text>\n";
    positions.clear();
    glyphs.clear();
  };
  for (int column = 1; column <= screen.columns(); ++column) {
    const ScreenCell cell = screen.CellAt(column, row);
    const int foreground = ColoursOf(cell).foreground;
    if (cell.text == " " || foreground != colour) finish_run();
    if (cell.text == " ") continue;
    colour = foreground;
    if (!positions.empty()) positions += ' ';
    positions += std::to_string((column - 1) * kCellWidth);
    glyphs += cell.text;
  }
  finish_run();
  return svg;
}

std::string SvgFromScreen(const VtermScreen& screen) {
  const int width = screen.columns() * kCellWidth;
  const int height = screen.rows() * kCellHeight;
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      std::to_string(width) + "\" height=\"" + std::to_string(height) +
      "\" viewBox=\"0 0 " + std::to_string(width) + " " +
      std::to_string(height) + "\">\n<g shape-rendering=\"crispEdges\">\n";
  for (int row = 1; row <= screen.rows(); ++row) {
    svg += BackgroundRects(screen, row);
  }
  svg += "</g>\n<g font-family=\"DejaVu Sans Mono, monospace\" font-size=\"" +
         Decimal(kFontSize) + "\">\n";
  for (int row = 1; row <= screen.rows(); ++row) {
    svg += GlyphRuns(screen, row);
  }
  return svg + "</g>\n</svg>\n";
}

// `days` days of caller sessions ending today, `per_day` a day, in the
// shape a board writes them.
std::string ActivityLog(int days, int per_day) {
  static constexpr std::string_view kCallers[] = {
      "MARY HOLLIS from DAYTON, OH", "TOM BECKER from AUSTIN, TX",
      "SYSOP from LOCAL", "JIM OKAFOR from TACOMA, WA",
      "ANN LINDQVIST from DULUTH, MN"};
  static constexpr std::string_view kSpeeds[] = {"2400", "9600", "1200",
                                                 "14400"};
  static constexpr std::string_view kDoings[] = {
      "  Read 12 messages in Main Board\r\n",
      "  Downloaded PKZ110.EXE (Xmodem)\r\n  Left a message to SYSOP\r\n",
      "  Opened door TRADEWARS\r\n", "  Uploaded NODELIST.ZIP (Zmodem)\r\n"};
  const std::string rule(79, '-');
  std::string log = "Activity log of THE KESTRO NEST BBS\r\n";
  int n = 0;
  for (int days_ago = days - 1; days_ago >= 0; --days_ago) {
    const std::string date = DateText(days_ago);
    for (int i = 0; i < per_day; ++i, ++n) {
      log += std::string(kCallers[n % 5]) + " at " +
             std::string(kSpeeds[n % 4]) + " bps on " + date + "\r\n" +
             std::string(kDoings[n % 4 == 1 ? 1 : n % 3]) + rule + "\r\n";
    }
  }
  return log;
}

std::vector<std::string> TrimCommand(const std::string& kestro) {
  return {kestro, "/D30", "/L1"};
}
// A colour terminal whatever the caller's own is: a name alone takes the
// variable away.
std::vector<std::string> ColourTerminal() {
  return {"TERM=xterm-256color", "NO_COLOR"};
}

bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// Replacing the log syncs it to disk, which a busy disk can make slow.
constexpr std::chrono::seconds kPatienceToEnd{300};

bool EndedWith(const std::optional<int>& status, int exit_code) {
  if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == exit_code) {
    return true;
  }
  std::fprintf(stderr, "kestro did not end with exit code %d\n", exit_code);
  return false;
}

// A progress counter in the activity window's right column (screen column
// 60 of rows 14 to 16), shown and not zero.
bool CounterShown(const VtermScreen& screen, int row) {
  const std::string digit = screen.CellAt(60, row).text;
  return digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9';
}

// The program redraws the whole screen when it is continued; a redraw cut
// short by a stop has not reached the last cell yet.
bool WholeScreenDrawn(const VtermScreen& screen) {
  return screen.CellAt(1, 1).text == "\u2552" &&
         screen.CellAt(kColumns, kRows).text == "\u255b";
}

bool WritingWithAllCounters(const VtermScreen& screen) {
  return WholeScreenDrawn(screen) &&
         screen.RowText(11).find("Writing the new Activity Log") !=
             std::string::npos &&
         CounterShown(screen, 14) && CounterShown(screen, 15) &&
         CounterShown(screen, 16);
}

// Lets the program run in short slices with pauses longer than a frame
// between them, so that each slice starts with a fresh frame and a pass of a
// few hundredths of a second is seen at many moments. Ends with the program
// stopped once `wanted` holds for the screen, or when it has ended; gives
// the status that waitpid reported then.
std::optional<int> StopWhen(
    PtySession& pty, const std::function<bool(const VtermScreen&)>& wanted) {
  constexpr auto kSlice = std::chrono::microseconds(20);
  constexpr auto kPause = std::chrono::milliseconds(20);
  for (;;) {
    pty.Signal(SIGSTOP);
    std::optional<int> status;
    do {
      status = pty.WaitForStatus();
    } while (status && WIFCONTINUED(*status));
    if (!status || !WIFSTOPPED(*status) || wanted(pty.screen())) return status;
    pty.WaitUntil([] { return false; }, kPause);
    pty.Signal(SIGCONT);
    // A spin rather than a sleep: a sleeper on a busy machine wakes late,
    // and the slice would grow by as much.
    const auto slice_end = std::chrono::steady_clock::now() + kSlice;
    while (std::chrono::steady_clock::now() < slice_end) {
    }
  }
}

// The activity window while the new log is being written, counters and
// dates all set. The program runs freely until its window is open, and
// then a slice at a time.
bool TryActivity(const std::string& kestro, const std::filesystem::path& svg) {
  ScratchDir scratch;
  scratch.Write("ACTIVITY.001", ActivityLog(400, 300));
  PtySession pty(TrimCommand(kestro), kColumns, kRows, ColourTerminal());
  std::optional<int> status;
  if (pty.WaitForText(" Activity Window ")) {
    status = StopWhen(pty, WritingWithAllCounters);
  }
  const bool caught = status && WIFSTOPPED(*status);
  const bool shot = caught && WriteFile(svg, SvgFromScreen(pty.screen()));
  if (caught) {
    pty.Signal(SIGCONT);
    pty.WaitForText("Thank you for using Kestro!", kPatienceToEnd);
    status = pty.WaitForExit(kPatienceToEnd);
  }
  if (!caught) std::fprintf(stderr, "the activity window was not caught\n");
  return shot && EndedWith(status, 0);
}

// The harness reports its own troubles as failures of no test in particular.
int HarnessTroubles() {
  return ::testing::UnitTest::GetInstance()
      ->ad_hoc_test_result()
      .total_part_count();
}

// A slice can still span the whole writing stage on a busy machine; a
// fresh run usually catches it.
bool ShootActivity(const std::string& kestro,
                   const std::filesystem::path& svg) {
  constexpr int kAttempts = 5;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const int troubles = HarnessTroubles();
    if (TryActivity(kestro, svg) && HarnessTroubles() == troubles) return true;
  }
  return false;
}

// The error window over the final counters: a read-only log is trimmed
// completely and then cannot be replaced. A key ends the countdown.
bool ShootError(const std::string& kestro, const std::filesystem::path& svg) {
  ScratchDir scratch;
  scratch.Write("ACTIVITY.001", ActivityLog(60, 4));
  scratch.MakeReadOnly("ACTIVITY.001");
  PtySession pty(TrimCommand(kestro), kColumns, kRows, ColourTerminal());
  const bool shown = pty.WaitForText(" Automatically continues in 9 seconds ");
  if (shown) pty.FinishOutput();
  const bool shot = shown && WriteFile(svg, SvgFromScreen(pty.screen()));
  pty.SendKeys("q");
  const std::optional<int> status = pty.WaitForExit(kPatienceToEnd);
  if (!shown) std::fprintf(stderr, "the error window did not show\n");
  return shot && EndedWith(status, 1);
}

int Main(int argc, char** argv) {
  const std::string_view mode = argc == 4 ? argv[1] : "";
  if (mode != "activity" && mode != "error") {
    std::fprintf(stderr,
                 "usage: kestro_screenshot activity|error KESTRO_BINARY "
                 "OUTPUT.svg\n");
    return 2;
  }
  // The scratch directory becomes the current one; these must not move.
  const std::string kestro = std::filesystem::absolute(argv[2]).string();
  const std::filesystem::path svg = std::filesystem::absolute(argv[3]);
  if (mode == "activity") return ShootActivity(kestro, svg) ? 0 : 1;
  return ShootError(kestro, svg) && HarnessTroubles() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kestro

int main(int argc, char** argv) { return kestro::Main(argc, argv); }
