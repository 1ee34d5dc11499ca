/*
 * Puts the program's usage, help and version texts on the console, and words the short form of a
 * usage error as a string for the caller to write. UsageStop and ShowHelp both go through
 * WriteUsageScreen, which draws a title, an optional error line with its tone, the two basic
 * options and then further lines if given. The screen changes the console's text attribute as it
 * goes and sets the caller's saved one again at the end. ShowVersion and UsageErrorLines use
 * neither the speaker nor the clock.
 */
#include "run/usage_screen.h"

#include <span>
#include <string>

#include "files/visible_text.h"
#include "screens/program_texts.h"
#include "stops/diagnostics.h"
#include "stops/run_ended.h"

namespace kestro {
namespace {

constexpr std::uint8_t kUsageAttribute = 3;
constexpr std::uint8_t kErrorLineAttribute = 11;
constexpr int kErrorToneHz = 750;
constexpr int kErrorToneMs = 50;
// Counts the "Command line error - " prefix as well as the message, but not the line end.
constexpr std::size_t kMaxErrorLine = 255;

// After the lines of the DOS options, as a Unix tool's help goes on.
constexpr std::string_view kHelpLines[] = {
    "  -n, --dry-run  - Shows what the trim would keep and drop; changes no "
    "file.",
    "  -v, --verbose  - Prints the trim's figures on one line when it is done.",
    "      --all      - Trims every log from ACTIVITY.001 to ACTIVITY.250 "
    "(no /L#).",
    "      --wait=S   - Waits at most S seconds for another run or a node "
    "holding",
    "                   a log open (600; 0 = no wait; --all shares it).",
    "  -C, --directory=DIR - Runs in DIR instead of the current directory.",
    "  --archive[=DIR] - Keeps what it trims, gzipped, in "
    "ACTIVITY.###-YYYY-MM.gz.",
    "  --keep-months=N - With --archive: removes a log's archives of months "
    "before",
    "                   the last N, this one's counted (1 to 1200).",
    "  --quiet-days=N - Exits 1 once trimmed if a log's newest session is "
    "older",
    "                   than N days, or it has none (a node gone quiet).",
    "      --restore  - Undoes the newest archived trim of /L# or --all: its "
    "lines",
    "                   go back in front of the log's, the archive cut back.",
    "      --verify   - Reads and checks the archives of /L# or --all; changes "
    "none.",
    "  -h, --help, /? - Shows this screen.",
    "      --version  - Shows the version and the licence.",
    "",
    "Synopsis:",
    "  kestro [-n] [-v] [--wait=S] [--archive[=DIR]] [-C DIR] [--quiet-days=N]",
    "         [--keep-months=N] /D# /L#",
    "  kestro [-n] [-v] [--wait=S] [--archive[=DIR]] [-C DIR] [--quiet-days=N]",
    "         [--keep-months=N] --all /D#",
    "  kestro [-n] [-v] [--wait=S] [--archive[=DIR]] [-C DIR] --restore /L# | "
    "--all",
    "  kestro --verify [--archive=DIR] [-C DIR] /L#",
    "  kestro --verify [--archive=DIR] [-C DIR] --all",
    "",
    "Examples:",
    "  kestro /D30 /L1      Trims ACTIVITY.001 to the last 30 days.",
    "  kestro -n /D30 /L1   Shows what that trim would do, changing no file.",
    "  kestro -v -d7 -l12   Trims ACTIVITY.012 to 7 days and prints its "
    "figures.",
    "  kestro -C /srv/bbs --all /D30   Trims every log in /srv/bbs.",
    "  kestro --all --quiet-days=7 /D30   Also names each log quiet for a "
    "week.",
    "  kestro --restore /L1  Undoes the trim of ACTIVITY.001 typed as /D3, not "
    "/D30.",
    "  kestro --archive --keep-months=12 --all /D30   Keeps a year of "
    "archives.",
    "  kestro --verify --all   Checks each archive of the board; exit 1 if "
    "damaged.",
    "",
    "Run it in the directory that holds the logs, or name it with -C; see "
    "kestro(1).",
};

// Text and line end are joined first, so that each line reaches the console in a single Write.
void WriteLine(Console& console, std::string_view text) {
  std::string line(text);
  line += '\n';
  console.Write(line);
}

// Holds the caller for the length of the tone, since the wait between on and off is what gives it
// its 50 ms. Where the speaker is not audible it returns at once, without that delay.
void SoundErrorTone(const UsageScreenDevices& devices) {
  if (!devices.speaker.Audible()) return;
  devices.speaker.ToneOn(kErrorToneHz);
  devices.clock.WaitMs(kErrorToneMs);
  devices.speaker.ToneOff();
}

// An empty `message` leaves out the error line, its colour change and the tone; empty `more_lines`
// ends the screen after /L#.
void WriteUsageScreen(const UsageScreenDevices& devices,
                      std::string_view message,
                      std::span<const std::string_view> more_lines = {}) {
  Console& console = devices.console;
  console.SetAttribute(kUsageAttribute);
  std::string title = "Kestro ";
  title.append(kVersionText).append(" ").append(kNoticeLine);
  WriteLine(console, title);
  WriteLine(console, kBanner);
  WriteLine(console, "");
  if (!message.empty()) {
    console.SetAttribute(kErrorLineAttribute);
    SoundErrorTone(devices);
    std::string error_line = "Command line error - ";
    error_line.append(message);
    // The prefix takes 21 bytes, so a message of 300 bytes keeps its first 234. The cut comes
    // before WriteLine adds the line end, which is therefore never lost.
    if (error_line.size() > kMaxErrorLine) error_line.resize(kMaxErrorLine);
    WriteLine(console, error_line);
    WriteLine(console, "");
    // Back to the usual colour, or the options below would be written in that of the error line.
    console.SetAttribute(kUsageAttribute);
  }
  WriteLine(console, "Usage: KESTRO [options]");
  WriteLine(console, "");
  WriteLine(console, "where options are:");
  WriteLine(console, "  /D#  - Trims Activity Log to the specified # of days.");
  WriteLine(console,
            "  /L#  - Trims ACTIVITY.### to the days specified with /D.");
  for (const std::string_view line : more_lines) WriteLine(console, line);
  // Set before the last blank line, so that this line and whatever the console writes next have
  // the caller's attribute.
  console.SetAttribute(devices.saved_text_attribute);
  WriteLine(console, "");
}

}  // namespace

std::string UsageErrorLines(std::string_view message) {
  std::string lines(kProgramName);
  lines += ": ";
  // Here an empty message still gets an error text, "kestro: No parameters given!", whereas the
  // usage screen shows no error line for it.
  if (message.empty()) message = "No parameters given!";
  lines += VisibleText(message);
  lines.append("\nTry '").append(kProgramName).append(" --help'.\n");
  return lines;
}

// The screen is complete, tone included, before the exit code is returned; ending the run is left
// to the caller.
int UsageStop(const UsageScreenDevices& devices, std::string_view message) {
  WriteUsageScreen(devices, message);
  return kExitStopped;
}

void ShowHelp(const UsageScreenDevices& devices) {
  // The span takes its length from the array, so a line added to kHelpLines is shown without a
  // count to update.
  WriteUsageScreen(devices, "", kHelpLines);
}

// Leaves the text attribute alone, so unlike the usage screen it needs no saved one.
void ShowVersion(Console& console) {
  std::string text(kProgramName);
  text.append(" ").append(kVersionText).append("\n");
  text.append(kNoticeLine).append("\n");
  console.Write(text);
}

}  // namespace kestro
