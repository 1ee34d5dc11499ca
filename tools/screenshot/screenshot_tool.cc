// Pictures of Kestro's windows for the README, made from a real run: the
// built program runs on a pseudo-terminal in a scratch directory, and the
// terminal emulator's screen at the chosen moment is written as SVG.
//   kestro_screenshot activity|error KESTRO_BINARY OUTPUT.svg
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/local_dates.h"
#include "support/pty_session.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"
#include "svg_picture.h"

namespace kestro {
namespace {

using test_support::DateText;
using test_support::PtySession;
using test_support::ScratchDir;
using test_support::VtermScreen;

constexpr int kColumns = 80;
constexpr int kRows = 25;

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

// Well into the writing stage: tens of thousands of lines written, a
// frame from the middle of the pass.
bool WritingWithAllCounters(const VtermScreen& screen) {
  return screen.RowText(11).find("Writing the new Activity Log") !=
             std::string::npos &&
         CounterShown(screen, 14) && CounterShown(screen, 15) &&
         CounterShown(screen, 16) && screen.CellAt(64, 16).text != " ";
}

// The writing stage must last many of the display's frames (at most 60 a
// second) for one of them to show it: 30 days of 5000 calls a day are kept,
// about 27 MB, a tenth of a second or more of writing.
constexpr int kActivityDays = 60;
constexpr int kCallsPerDay = 5000;
// Long enough for the whole run on a slow machine; it takes a few seconds.
constexpr std::chrono::seconds kPatienceForWriting{60};

// The activity window while the new log is being written, counters and
// dates all set. The program runs freely; every frame it sends is looked at
// as it comes, and the picture is the screen as the first frame that shows
// the writing stage well under way left it.
bool TryActivity(const std::string& kestro, const std::filesystem::path& svg) {
  ScratchDir scratch;
  scratch.Write("ACTIVITY.001", ActivityLog(kActivityDays, kCallsPerDay));
  PtySession pty(TrimCommand(kestro), kColumns, kRows, ColourTerminal());
  pty.WatchEveryFrame();
  auto writing_or_done = [&pty] {
    return WritingWithAllCounters(pty.screen()) ||
           pty.screen().Contains("Thank you for using Kestro!");
  };
  const bool caught = pty.WaitUntil(writing_or_done, kPatienceForWriting) &&
                      WritingWithAllCounters(pty.screen());
  const bool shot = caught && WriteFile(svg, SvgFromScreen(pty.screen()));
  const std::optional<int> status = pty.WaitForExit(kPatienceToEnd);
  if (!caught) std::fprintf(stderr, "the activity window was not caught\n");
  return shot && EndedWith(status, 0);
}

// The harness reports its own troubles as failures of no test in particular.
int HarnessTroubles() {
  return ::testing::UnitTest::GetInstance()
      ->ad_hoc_test_result()
      .total_part_count();
}

// A run whose writing stage passed between two frames shows none of it; a
// fresh run catches it.
bool ShootActivity(const std::string& kestro,
                   const std::filesystem::path& svg) {
  constexpr int kAttempts = 3;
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
