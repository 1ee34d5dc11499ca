// The options of a Unix tool on the real program, without a terminal:
// --help, --version, a dry run that leaves the directory as it was, the
// verbose summary, and the reasons that a stop gives on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/directory_snapshot.h"
#include "support/help_text.h"
#include "support/local_dates.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/small_file_system.h"
#include "support/stop_line.h"

namespace kestro {
namespace {

using test_support::BinaryResult;
using test_support::DateText;
using test_support::DirectorySnapshot;
using test_support::ScratchDir;
using test_support::SmallFileSystem;
using test_support::StopLine;

// The line that closes a session, without its line end: the places that use it add the CR LF
// themselves.
const std::string kRule(79, '-');
const std::string kBanner = "Activity log of the board\r\n";

// A session is three lines, each ended by CR LF, and the line counts in Figures rest on that. The
// number after CALLER differs from session to session, so a test that compares the whole log
// notices when the wrong ones are kept.
std::string Session(int days_ago) {
  return "CALLER " + std::to_string(days_ago) + " at 2400 bps on " +
         DateText(days_ago) + "\r\n  Read a message\r\n" + kRule + "\r\n";
}

// One session a day for `days` days, the newest today.
std::string Sessions(int days) {
  std::string sessions;
  // Counts down so that the oldest session comes first, as in a log that grows at its end:
  // Sessions(3) gives the sessions of 2, 1 and 0 days ago. Sessions(30) is therefore exactly the
  // tail of Sessions(60), which the expected results below depend on.
  for (int days_ago = days - 1; days_ago >= 0; --days_ago) {
    sessions += Session(days_ago);
  }
  return sessions;
}

// Built during static initialization from kBanner and, through Session, kRule, so it must stay
// below both of them in this file.
const std::string kSixtyDays = kBanner + Sessions(60);

// What /D30 makes of kSixtyDays: 30 sessions of three lines dropped behind the
// banner, 30 kept from line 92 on.
std::string Figures(std::string_view between, std::string_view cutoff_note) {
  // Sizes are measured on the text instead of multiplied out, because sessions differ in length:
  // "CALLER 9" is a byte shorter than "CALLER 10". The banner is taken off the total and counted
  // neither as kept nor as dropped.
  const std::size_t kept = Sessions(30).size();
  const std::size_t dropped = kSixtyDays.size() - kBanner.size() - kept;
  std::string text = "Log: ACTIVITY.001";
  text.append(between).append("Cutoff: ").append(DateText(30));
  text.append(cutoff_note).append(between);
  text += "First kept session: " + DateText(29) + ", line 92";
  text.append(between).append("Kept: 90 lines, " + std::to_string(kept) +
                              " bytes");
  text.append(between).append("Dropped: 90 lines, " + std::to_string(dropped) +
                              " bytes");
  text.append(between).append("Unreadable session dates: 0");
  text.append(between).append("Sessions dated after today: 0");
  // The last figure alone carries a fixed newline, whatever `between` is, so the one-line form
  // ends with a line end too.
  text.append(between).append("Newest session: " + DateText(0) + ", today\n");
  return text;
}

// With a newline between the figures the report has one figure per line, and only this form
// explains what the cutoff means.
std::string DryRunReport() {
  return Figures("\n", " (sessions dated on or before it are dropped)");
}
// The same figures joined by semicolons into a single line, without the note on the cutoff.
std::string SummaryLine() { return Figures("; ", ""); }

// Without root, other users' processes cannot be looked at for whether they
// hold the log open, and the report and the summary end by saying so; root
// sees them all, and the figures end as above.
std::string WithoutUnseenProcesses(const std::string& out) {
  // As root nothing is cut off, so a count of unseen processes that turned up there would fail the
  // comparison.
  if (geteuid() == 0) return out;
  // The separator is part of what is searched for, one for the report and one for the summary, so
  // it goes together with the field.
  for (const char* field :
       {"\nProcesses not seen: ", "; Processes not seen: "}) {
    const std::size_t at = out.rfind(field);
    if (at != std::string::npos && out.ends_with("\n")) {
      // Cuts from the separator to the end and puts the line end back: "today; Processes not seen:
      // 4\n" becomes "today\n". Output without the field, such as the help text, is returned as it
      // came.
      return out.substr(0, at) + "\n";
    }
  }
  return out;
}

// What the directory holds before the run. Set handles all of these but kFullDisk, which needs a
// file system of its own and is arranged in Check.
enum class Arrange { kNothing, kLog, kReadOnlyLog, kLogAndLeftover, kFullDisk };

void Set(const ScratchDir& dir, Arrange arrange) {
  if (arrange == Arrange::kNothing) return;
  dir.Write("ACTIVITY.001", kSixtyDays);
  if (arrange == Arrange::kReadOnlyLog) dir.MakeReadOnly("ACTIVITY.001");
  if (arrange == Arrange::kLogAndLeftover) {
    dir.Write("ACTIVITY.$$$", "left over\r\n");
  }
}

// The files afterwards.
enum class After { kUnchanged, kTrimmed, kNotTrimmed };

// The rows are filled in by position, so a field added or moved here changes the meaning of every
// row. `usage_error` is last and has a default so that rows without a usage error can leave it
// off.
struct OptionRow {
  const char* what;
  std::vector<std::string> arguments;
  Arrange arrange;
  int exit_code;
  // Compared after WithoutUnseenProcesses, so it must not include the count of processes not seen.
  std::string out;
  // The stop's message and reason, for the line on standard error.
  std::optional<std::pair<std::string, std::string>> stop;
  // Selects which checks on the directory Check makes once the run is over.
  After after;
  // A usage error's message, for its two lines on standard error.
  std::string usage_error = {};
};

class OptionsTest : public ::testing::Test {
 protected:
  // Arranges a fresh directory, runs the program between two snapshots of it, and only then
  // compares. It uses no fatal assertion, so one row that fails still has all its checks made and
  // does not keep later rows from running.
  void Check(const OptionRow& row) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    // Declared after `scratch` so that it is destroyed first: its mount point lies inside the
    // scratch directory.
    std::optional<SmallFileSystem> small;
    std::filesystem::path where = scratch.path();
    if (row.arrange == Arrange::kFullDisk) {
      where /= "small";
      small.emplace(where.string(), "512k");
      if (!small->mounted()) {
        std::cout << "skipped: cannot mount a small file system here\n";
        // Leaves out this row alone; the rows after it still run.
        return;
      }
      // The program works on the log in its current directory, so the process moves onto the small
      // file system before it writes the log and starts the run.
      std::filesystem::current_path(where);
      // All of it is kept, and the copy does not fit beside it.
      std::string log = kBanner;
      while (log.size() < 300 * 1024) log += Session(0);
      // At least 307200 of the 524288 bytes are taken by the log, so at most 217088 remain for a
      // copy of the same size. Each session is dated today, so /D30 drops none and the copy cannot
      // come out smaller.
      ScratchDir::WriteHere("ACTIVITY.001", log);
    } else {
      Set(scratch, row.arrange);
    }
    // Taken after everything is arranged, so that the run alone can account for a difference
    // between the two snapshots.
    const DirectorySnapshot before(where);
    const BinaryResult result =
        test_support::RunBinary(KESTRO_BINARY, row.arguments);
    const DirectorySnapshot after(where);
    const std::vector<std::string> names = List(where);
    // Both the snapshot and the names are read by now. A file system that is still a process's
    // working directory is busy, so the process steps out of the small one before `small` ends.
    std::filesystem::current_path(scratch.path());

    EXPECT_EQ(result.exit_code, row.exit_code);
    EXPECT_EQ(WithoutUnseenProcesses(result.out), row.out);
    // A row expects a stop line, a usage error or silence on standard error. `stop` is looked at
    // first, so a row should set at most one of the two.
    if (row.stop) {
      EXPECT_EQ(result.err, StopLine(where, row.stop->first, row.stop->second));
    } else if (!row.usage_error.empty()) {
      EXPECT_EQ(result.err,
                "kestro: " + row.usage_error + "\nTry 'kestro --help'.\n");
    } else {
      EXPECT_EQ(result.err, "");
    }
    switch (row.after) {
      case After::kUnchanged:
        EXPECT_EQ(after, before);
        break;
      case After::kTrimmed:
        // The log must be the only name left: a leftover ACTIVITY.$$$, a lock file or a kestro.err
        // would each fail the row.
        EXPECT_EQ(names, std::vector<std::string>{"ACTIVITY.001"});
        // The banner is gone and two new lines stand in its place, the trimming notice and a rule,
        // followed by the kept sessions byte for byte.
        EXPECT_EQ(scratch.Read("ACTIVITY.001"),
                  "Activity log trimmed by Kestro v3.01 on " + DateText(0) +
                      "\r\n" + kRule + "\r\n" + Sessions(30));
        break;
      case After::kNotTrimmed:
        // A trim that stops still leaves something behind: kestro.err has to be there, which is
        // why the directory may not equal its first snapshot.
        EXPECT_NE(after, before);
        EXPECT_TRUE(std::find(names.begin(), names.end(), "kestro.err") !=
                    names.end());
        break;
    }
  }

  static std::vector<std::string> List(const std::filesystem::path& where) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(where)) {
      names.push_back(entry.path().filename().string());
    }
    // The order in which a directory is iterated is unspecified; sorting makes the list
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(OptionsTest, EachOptionDoesWhatItsRowSays) {
  const std::string not_found =
      "ERROR! ACTIVITY.001 not found.  Program Halted!";
  const std::string renaming =
      "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!";
  const std::string closing_temp =
      "ERROR!  Closing ACTIVITY.$$$.  Program Halted!";
  const std::string usage_head =
      "Kestro 3.01 (C) 2026 The Kestro developers - open source, MIT "
      "License.\nActivity Log Trimmer for Wildcat! Version 3.0 BBS systems\n\n";
  const std::string usage_tail =
      "Usage: KESTRO [options]\n\nwhere options are:\n"
      "  /D#  - Trims Activity Log to the specified # of days.\n"
      "  /L#  - Trims ACTIVITY.### to the days specified with /D.\n\n";
  // A refused command line is told twice: standard output gets the whole usage screen with the
  // message between its head and tail, and standard error the two short lines that Check builds
  // from `usage_error`. The same message therefore stands in a row two times.
  const auto refused = [&](const std::string& message) {
    return usage_head + "Command line error - " + message + "\n\n" + usage_tail;
  };
  using Stop = std::pair<std::string, std::string>;
  // The two rows without a log show how a dry run differs from a trim: both give the same stop
  // line and exit code 1, but the dry run leaves the directory empty while the trim writes
  // kestro.err. For the read-only log the dry run succeeds, and the trim stops only at the
  // renaming.
  const OptionRow rows[] = {
      {"--help",
       {"--help"},
       Arrange::kLog,
       0,
       test_support::kHelpText,
       std::nullopt,
       After::kUnchanged},
      {"-h among the switches",
       {"/D30", "-h", "/L1"},
       Arrange::kLog,
       0,
       test_support::kHelpText,
       std::nullopt,
       After::kUnchanged},
      {"/?",
       {"/?"},
       Arrange::kNothing,
       0,
       test_support::kHelpText,
       std::nullopt,
       After::kUnchanged},
      {"--version",
       {"--version"},
       Arrange::kLog,
       0,
       test_support::kVersionText,
       std::nullopt,
       After::kUnchanged},
      {"an unknown option word",
       {"--bogus", "/D30", "/L1"},
       Arrange::kLog,
       1,
       refused("Invalid parameter [--bogus]"),
       std::nullopt,
       After::kUnchanged,
       "Invalid parameter [--bogus]"},
      // A word that means nothing here is named, not taken for a missing
      // parameter.
      {"an unknown word alone",
       {"-V"},
       Arrange::kLog,
       1,
       refused("Invalid parameter [-V]"),
       std::nullopt,
       After::kUnchanged,
       "Invalid parameter [-V]"},
      // The archive's directory apart from --archive would be passed by,
      // and the archive written beside the log.
      {"--archive with its directory apart",
       {"--archive", "old", "/D30", "/L1"},
       Arrange::kLog,
       1,
       refused("Use --archive=DIR"),
       std::nullopt,
       After::kUnchanged,
       "Use --archive=DIR"},
      {"a dry run without its switches",
       {"-n"},
       Arrange::kLog,
       1,
       refused("Both parameters must be specified!"),
       std::nullopt,
       After::kUnchanged,
       "Both parameters must be specified!"},
      {"--all beside /L#",
       {"--all", "/D30", "/L1"},
       Arrange::kLog,
       1,
       refused("Use either --all or /L#, not both!"),
       std::nullopt,
       After::kUnchanged,
       "Use either --all or /L#, not both!"},
      {"--all without /D#",
       {"--all"},
       Arrange::kLog,
       1,
       refused("The days to keep must be specified, ie: /D30."),
       std::nullopt,
       After::kUnchanged,
       "The days to keep must be specified, ie: /D30."},
      {"a wait that is not a number of seconds",
       {"--wait=10s", "/D30", "/L1"},
       Arrange::kLog,
       1,
       refused("Invalid parameter [--wait=10s]: the seconds to wait, 0 to "
               "86400."),
       std::nullopt,
       After::kUnchanged,
       "Invalid parameter [--wait=10s]: the seconds to wait, 0 to 86400."},
      {"-C without its directory",
       {"/D30", "/L1", "-C"},
       Arrange::kLog,
       1,
       refused("-C needs the name of a directory!"),
       std::nullopt,
       After::kUnchanged,
       "-C needs the name of a directory!"},
      {"dry run",
       {"--dry-run", "/D30", "/L1"},
       Arrange::kLog,
       0,
       DryRunReport(),
       std::nullopt,
       After::kUnchanged},
      {"dry run of a read-only log",
       {"-n", "/D30", "/L1"},
       Arrange::kReadOnlyLog,
       0,
       DryRunReport(),
       std::nullopt,
       After::kUnchanged},
      {"dry run beside a leftover ACTIVITY.$$$",
       {"/D30", "/L1", "-n"},
       Arrange::kLogAndLeftover,
       0,
       DryRunReport(),
       std::nullopt,
       After::kUnchanged},
      {"dry run without the log",
       {"-n", "/D30", "/L1"},
       Arrange::kNothing,
       1,
       "",
       Stop{not_found, "No such file or directory"},
       After::kUnchanged},
      {"verbose trim",
       {"-v", "/D30", "/L1"},
       Arrange::kLog,
       0,
       SummaryLine(),
       std::nullopt,
       After::kTrimmed},
      {"verbose and dry run: the report alone",
       {"-v", "-n", "/D30", "/L1"},
       Arrange::kLog,
       0,
       DryRunReport(),
       std::nullopt,
       After::kUnchanged},
      {"a trim without the log",
       {"/D30", "/L1"},
       Arrange::kNothing,
       1,
       "",
       Stop{not_found, "No such file or directory"},
       After::kNotTrimmed},
      {"a trim of a read-only log",
       {"--verbose", "/D30", "/L1"},
       Arrange::kReadOnlyLog,
       1,
       "",
       Stop{renaming, "read-only log"},
       After::kNotTrimmed},
      {"a trim on a full disk",
       {"/D30", "/L1"},
       Arrange::kFullDisk,
       1,
       "",
       Stop{closing_temp, "No space left on device"},
       After::kNotTrimmed},
  };
  // Each row gets its own scratch directory inside Check, so no row sees files of an earlier one
  // and their order does not matter.
  for (const OptionRow& row : rows) Check(row);
}

}  // namespace
}  // namespace kestro
