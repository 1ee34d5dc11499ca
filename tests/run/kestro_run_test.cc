#include "run/kestro_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/syscalls.h"
#include "support/faulty_syscalls.h"
#include "support/forwarding_syscalls.h"
#include "support/gunzip.h"
#include "support/run_rig.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::RunRig;
using test_support::ScratchDir;

constexpr char kSeparator[] =
    "-------------------------------------------------------------------------"
    "------";

// A whole run in-process on a scratch directory, with the screen, console
// and clock recorded.
class KestroRunTest : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& arguments) {
    return rig_.Run(syscalls_, arguments);
  }

  ScratchDir scratch_;
  RunRig rig_{1991, 8, 10, 14, 30};
  PosixSyscalls syscalls_;
};

TEST_F(KestroRunTest, CompletedRunReplacesTheLogAndWalksTheStagesInOrder) {
  scratch_.Write("ACTIVITY.001",
                 "banner\r\nA at 2400 bps on 08/01/91\r\nx\r\n" +
                     std::string(kSeparator) +
                     "\r\nB at 9600 bps on 08/05/91\r\ny\r\n");
  EXPECT_EQ(Run({"/D7", "/L1"}), 0);
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"),
            "Activity log trimmed by Kestro v3.01 on 08/10/91\r\n" +
                std::string(kSeparator) +
                "\r\nB at 9600 bps on 08/05/91\r\ny\r\n");
  EXPECT_FALSE(scratch_.Exists("ACTIVITY.$$$"));
  EXPECT_FALSE(scratch_.Exists("kestro.err"));
  EXPECT_EQ(rig_.console.text, "");
  EXPECT_EQ(rig_.errors.text, "");
  EXPECT_EQ(rig_.screen.events,
            (std::vector<std::string>{
                "PrepareScreen",
                "BuildWindows",
                "ShowStartScreen",
                "StatusLine Opening ACTIVITY.001 for trimming.",
                "DrawLabels",
                "StatusLine Reading the old Activity Log [ACTIVITY.001]",
                // The first kept session line, written; then the end.
                "Refresh 4 3 1 08/01/91 08/04/91 08/05/91",
                "StatusLine Writing the new Activity Log [ACTIVITY.001]",
                "Refresh 5 3 2 08/01/91 08/04/91 08/05/91",
                "StatusLine Erasing Activity Log and renaming Temporary.",
                "TearDownWindows 7",
                "ShowClosingScreen",
            }));
}

// The screen is not even prepared: the terminal stays as it is.
TEST_F(KestroRunTest, CommandLineErrorTouchesNoFileAndDrawsNoWindow) {
  scratch_.Write("ACTIVITY.001", "banner\r\n");
  EXPECT_EQ(Run({"/D7"}), 1);
  EXPECT_TRUE(rig_.screen.events.empty());
  EXPECT_NE(rig_.console.text.find(
                "Command line error - Both parameters must be specified!"),
            std::string::npos);
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{"ACTIVITY.001"});
}

TEST_F(KestroRunTest, WindowsThatCannotBeBuiltStopOnTheConsole) {
  rig_.screen.build_windows_succeeds = false;
  EXPECT_EQ(Run({"/D7", "/L1"}), 1);
  EXPECT_EQ(rig_.console.text,
            "\a\nERROR!  Initializing Window pointers.  Program Halted!\n\n"
            "{attr 7}{cursor}");
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: Initializing Window pointers: the windows do "
            "not fit on the screen\n");
  EXPECT_EQ(rig_.screen.events,
            (std::vector<std::string>{"PrepareScreen", "BuildWindows"}));
  EXPECT_EQ(scratch_.Read("kestro.err"),
            std::string(79, '-') +
                "\r\nERROR!  Initializing Window pointers.  Program Halted!"
                "\r\nDate : 08/10/91  Time : 14:30  Node :  0\r\n");
}

TEST_F(KestroRunTest, MissingLogStopsInTheErrorWindow) {
  EXPECT_EQ(Run({"/D7", "/L2"}), 1);
  EXPECT_EQ(rig_.screen.events.back(),
            "ErrorWindow ERROR! ACTIVITY.002 not found.  Program Halted!");
  EXPECT_EQ(rig_.console.text, "{attr 7}{cursor}");
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: ACTIVITY.002 not found: No such file or "
            "directory\n");
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{"kestro.err"});
}

TEST_F(KestroRunTest, CutoffIsFixedAtStartButTheHeaderDateIsReadLater) {
  // Each look at the clock moves it on 600 ms from one second before
  // midnight: the cutoff is read on the 10th, the pass's date on the 11th.
  rig_.clock.SetTime(23, 59, 59);
  rig_.clock.AdvanceOnEveryRead(600);
  scratch_.Write("ACTIVITY.001", "banner\r\nA bps on 08/03/91\r\n" +
                                     std::string(kSeparator) +
                                     "\r\nB bps on 08/04/91\r\n");
  EXPECT_EQ(Run({"/D7", "/L1"}), 0);
  EXPECT_EQ(scratch_.Read("ACTIVITY.001").substr(0, 50),
            "Activity log trimmed by Kestro v3.01 on 08/11/91\r\n");
  EXPECT_NE(scratch_.Read("ACTIVITY.001").find("B bps on 08/04/91"),
            std::string::npos);
}

// A log of sessions on 08/01, 08/05 (unreadable date), 08/06 and 08/08, run
// on 08/10 with /D7: the cutoff is 08/03, the first session kept 08/06.
std::string FigureLog() {
  const std::string rule = std::string(kSeparator) + "\r\n";
  return "banner\r\n"  // line 1, never counted
         "A bps on 08/01/91\r\nx\r\n" +
         rule +     // lines 2-4, dropped
         "noise\n"  // line 5, dropped
         "B bps on 08/45/91\r\n" +
         rule +                                 // lines 6-7, dropped
         "C bps on 08/06/91\r\ny\r\n" + rule +  // lines 8-10, kept
         "D bps on 08/08/91\r\n";               // line 11, kept
}

// Behind the banner, and from session C on, line ends as they stand.
std::size_t FigureLogReadBytes() { return FigureLog().size() - 8; }
std::size_t FigureLogKeptBytes() {
  return FigureLog().size() - FigureLog().find("C bps");
}

TEST_F(KestroRunTest, DryRunReportsTheFiguresAndTouchesNothing) {
  scratch_.Write("ACTIVITY.001", FigureLog());
  scratch_.Write("ACTIVITY.$$$", "left over\r\n");
  EXPECT_EQ(Run({"--dry-run", "/D7", "/L1"}), 0);
  const std::size_t kept_bytes = FigureLogKeptBytes();
  const std::size_t read_bytes = FigureLogReadBytes();
  EXPECT_EQ(rig_.console.text,
            "Log: ACTIVITY.001\n"
            "Cutoff: 08/03/91 (sessions dated on or before it are dropped)\n"
            "First kept session: 08/06/91, line 8\n"
            "Kept: 4 lines, " +
                std::to_string(kept_bytes) +
                " bytes\n"
                "Dropped: 6 lines, " +
                std::to_string(read_bytes - kept_bytes) +
                " bytes\n"
                "Unreadable session dates: 1\n"
                "Sessions dated after today: 0\n"
                "Newest session: 08/08/91, 2 days ago\n");
  EXPECT_EQ(rig_.errors.text, "");
  EXPECT_TRUE(rig_.screen.events.empty());
  EXPECT_EQ(scratch_.List(),
            (std::vector<std::string>{"ACTIVITY.$$$", "ACTIVITY.001"}));
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), FigureLog());
  EXPECT_EQ(scratch_.Read("ACTIVITY.$$$"), "left over\r\n");
}

TEST_F(KestroRunTest, DryRunThatKeepsNoSessionSaysNone) {
  scratch_.Write("ACTIVITY.001", FigureLog());
  EXPECT_EQ(Run({"-n", "/D0", "/L1"}), 0);
  EXPECT_NE(rig_.console.text.find("\nFirst kept session: none\nKept: 0 lines, "
                                   "0 bytes\nDropped: 10 lines, "),
            std::string::npos);
}

// A board clock that ran ahead writes sessions that no trim ever drops:
// both reports count them, wherever they stand among the kept lines, and
// none of them is the newest session.
TEST_F(KestroRunTest, ReportsCountSessionsDatedAfterToday) {
  const std::string ahead = FigureLog() +
                            "E bps on 08/11/91\r\nF bps on 08/10/91\r\n"
                            "G bps on 01/05/92\r\n";
  const struct {
    std::vector<std::string> arguments;
    std::string field;
  } cases[] = {
      {{"-n", "/D7", "/L1"},
       "\nSessions dated after today: 2\nNewest session: 08/10/91, today\n"},
      {{"-v", "/D7", "/L1"},
       "; Sessions dated after today: 2; Newest session: 08/10/91, today\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    scratch_.Write("ACTIVITY.001", ahead);
    rig_.console.text.clear();
    ASSERT_EQ(Run(c.arguments), 0);
    EXPECT_TRUE(rig_.console.text.ends_with(c.field)) << rig_.console.text;
  }
}

// A run without CAP_SYS_ADMIN cannot see the log's trusted.* attributes,
// so the new log goes without them: both reports say so, and what else of
// the attributes could not be seen.
TEST_F(KestroRunTest, ReportsSayWhatOfTheAttributesCouldNotBeSeen) {
  class Unprivileged final : public test_support::ForwardingSyscalls {
   public:
    Unprivileged(Syscalls& real, bool sees)
        : ForwardingSyscalls(real), sees_(sees) {}
    bool SeesTrustedAttributes() override { return sees_; }

   private:
    bool sees_;
  };
  const std::string trusted =
      "Attributes not seen: trusted.* attributes (only root can see them)";
  const struct {
    const char* what;
    bool sees_trusted;
    int list_error;     // of the first look at the list of names, or 0
    std::string field;  // none where everything was seen
  } rows[] = {
      {"root", true, 0, ""},
      {"without the right", false, 0, trusted},
      {"a list that cannot be read", true, EIO,
       "Attributes not seen: the list of attributes: Input/output error"},
      {"a file system without attributes", false, ENOTSUP, ""},
  };
  for (const auto& row : rows) {
    for (const char* mode : {"-n", "-v"}) {
      SCOPED_TRACE(std::string(row.what) + " " + mode);
      scratch_.Write("ACTIVITY.001", FigureLog());
      Unprivileged unprivileged(syscalls_, row.sees_trusted);
      test_support::FaultySyscalls syscalls(unprivileged);
      if (row.list_error != 0) {
        syscalls.FailNth(Call::kFlistxattr, 1, row.list_error);
      }
      rig_.console.text.clear();
      ASSERT_EQ(rig_.Run(syscalls, {mode, "/D7", "/L1"}), 0)
          << rig_.errors.text;
      const std::string& out = rig_.console.text;
      if (row.field.empty()) {
        EXPECT_EQ(out.find("Attributes not seen"), std::string::npos) << out;
      } else if (std::string(mode) == "-n") {
        EXPECT_NE(out.find("\n" + row.field + "\n"), std::string::npos) << out;
      } else {
        EXPECT_TRUE(out.ends_with("; " + row.field + "\n")) << out;
      }
    }
  }
}

// The archive cannot take the dropped lines (a full disk, a failed sync):
// the stop comes before the log is replaced, so the log keeps them, the
// archive holds what it held before, and ACTIVITY.$$$ is gone.
TEST_F(KestroRunTest, AnArchiveThatCannotBeWrittenStopsBeforeTheRename) {
  constexpr char kArchive[] = "ACTIVITY.001-1991-08.gz";
  const std::string earlier = test_support::GzipMember("earlier members\r\n");
  const struct {
    const char* label;
    Call call;  // the first is the new log's, the second the archive's
    int error;
    std::string reason;
  } cases[] = {
      {"disk full", Call::kWrite, ENOSPC, "No space left on device"},
      {"sync refused", Call::kFsync, EIO, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_.Write("ACTIVITY.001", FigureLog());
    scratch_.Write(kArchive, earlier);
    rig_.errors.text.clear();
    FaultySyscalls faulty(syscalls_);
    faulty.FailNth(c.call, 2, c.error);
    EXPECT_EQ(rig_.Run(faulty, {"--archive", "/D7", "/L1"}), 1);
    EXPECT_EQ(rig_.errors.text,
              "kestro: /srv/bbs: Writing the archive of ACTIVITY.001: " +
                  std::string(kArchive) + ": " + c.reason + "\n");
    EXPECT_EQ(scratch_.Read("ACTIVITY.001"), FigureLog());
    EXPECT_EQ(scratch_.Read(kArchive), earlier);
    EXPECT_FALSE(scratch_.Exists("ACTIVITY.$$$"));
    std::filesystem::remove("kestro.err");
  }
}

// A disk that fills while the pass writes ACTIVITY.$$$ is found where the
// replacement begins: the status line says so first, then the stop closes
// the new log, which goes, and the old log stays.
TEST_F(KestroRunTest, ADiskFullInThePassStopsOnceTheReplacementBegins) {
  // More kept than the write buffer holds, so that the pass itself writes.
  std::string log = FigureLog();
  while (log.size() < 6 * 1024 * 1024) log += std::string(70, 'k') + "\r\n";
  scratch_.Write("ACTIVITY.001", log);
  FaultySyscalls faulty(syscalls_);
  faulty.FailNth(Call::kWrite, 1, ENOSPC);
  EXPECT_EQ(rig_.Run(faulty, {"/D7", "/L1"}), 1);
  const std::vector<std::string>& events = rig_.screen.events;
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2],
            "StatusLine Erasing Activity Log and renaming Temporary.");
  EXPECT_EQ(events.back(),
            "ErrorWindow ERROR!  Closing ACTIVITY.$$$.  Program Halted!");
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: Closing ACTIVITY.$$$: No space left on "
            "device\n");
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), log);
  EXPECT_FALSE(scratch_.Exists("ACTIVITY.$$$"));
}

// The log's file flags cannot be read or given to the new log for a reason
// other than a file system without them: the trim stops before the new
// log's first byte, the new log goes and the log stays as it was.
TEST_F(KestroRunTest, FileFlagsThatCannotBeKeptStopBeforeTheFirstByte) {
  scratch_.Write("ACTIVITY.001", FigureLog());
  FaultySyscalls faulty(syscalls_);
  faulty.FailNth(Call::kIoctl, 1, EIO);
  EXPECT_EQ(rig_.Run(faulty, {"/D7", "/L1"}), 1);
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: Opening ACTIVITY.$$$: the log's file flags "
            "could not be kept: Input/output error\n");
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), FigureLog());
  EXPECT_FALSE(scratch_.Exists("ACTIVITY.$$$"));
}

// A failure is one line on standard error; nothing is recorded.
TEST_F(KestroRunTest, DryRunFailureIsOneLineAndNoRecord) {
  EXPECT_EQ(Run({"-n", "/D7", "/L1"}), 1);
  EXPECT_EQ(rig_.console.text, "");
  EXPECT_EQ(rig_.errors.text,
            "kestro: /srv/bbs: ACTIVITY.001 not found: No such file or "
            "directory\n");
  EXPECT_TRUE(scratch_.List().empty());
}

// The summary holds the counters that the Activity Window showed last.
TEST_F(KestroRunTest, VerboseSummaryLineHasTheTrimsFigures) {
  scratch_.Write("ACTIVITY.001", FigureLog());
  ASSERT_EQ(Run({"/D7", "/L1", "--verbose"}), 0);
  ASSERT_GE(rig_.screen.events.size(), 3u);
  EXPECT_EQ(rig_.screen.events.back(), "ShowClosingScreen");
  const auto last_refresh = std::find_if(
      rig_.screen.events.rbegin(), rig_.screen.events.rend(),
      [](const std::string& e) { return e.starts_with("Refresh"); });
  EXPECT_EQ(*last_refresh, "Refresh 10 6 4 08/01/91 08/04/91 08/08/91");
  EXPECT_EQ(rig_.console.text,
            "Log: ACTIVITY.001; Cutoff: 08/03/91; First kept session: "
            "08/06/91, line 8; Kept: 4 lines, " +
                std::to_string(FigureLogKeptBytes()) +
                " bytes; Dropped: 6 lines, " +
                std::to_string(FigureLogReadBytes() - FigureLogKeptBytes()) +
                " bytes; Unreadable session dates: 1; Sessions dated after "
                "today: 0; Newest session: 08/08/91, 2 days ago\n");
  EXPECT_EQ(rig_.errors.text, "");
}

// Where the look for processes that hold the log open could not see them
// all, the dry run's report and the verbose line say so, since the trim
// cannot wait for a writer it does not see.
TEST_F(KestroRunTest, ProcessesThatCannotBeSeenAreReported) {
  const struct {
    std::vector<std::string> arguments;
    std::string ends_with;
  } cases[] = {
      {{"-n", "/D7", "/L1"},
       "\nUnreadable session dates: 1\nSessions dated after today: 0\n"
       "Newest session: 08/08/91, 2 days ago\n"
       "Processes not seen: 12 processes "
       "cannot be looked into\n"},
      {{"-v", "/D7", "/L1"},
       "; Unreadable session dates: 1; Sessions dated after today: 0; "
       "Newest session: 08/08/91, 2 days ago; "
       "Processes not seen: 12 processes "
       "cannot be looked into\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    scratch_.Write("ACTIVITY.001", FigureLog());
    rig_.console.text.clear();
    rig_.holders.answer = [](int) {
      HolderScan scan;
      scan.visibility.unseen_processes = 12;
      return scan;
    };
    EXPECT_EQ(Run(c.arguments), 0);
    EXPECT_TRUE(rig_.console.text.ends_with(c.ends_with)) << rig_.console.text;
    EXPECT_EQ(rig_.errors.text, "");
  }
}

// Help and version need no log, and neither opens the screen.
TEST_F(KestroRunTest, HelpAndVersionExitZeroWithoutTheScreen) {
  const struct {
    std::vector<std::string> arguments;
    std::string starts_with;
  } cases[] = {
      {{"--help"}, "{attr 3}Kestro 3.01 "},
      {{"/D7", "-h"}, "{attr 3}Kestro 3.01 "},
      {{"/?", "/L999"}, "{attr 3}Kestro 3.01 "},
      {{"--version", "--help"}, "kestro 3.01\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    rig_.console.text.clear();
    EXPECT_EQ(Run(c.arguments), 0);
    EXPECT_TRUE(rig_.console.text.starts_with(c.starts_with))
        << rig_.console.text;
    EXPECT_EQ(rig_.console.text.find("Command line error"), std::string::npos);
    EXPECT_TRUE(rig_.screen.events.empty());
    EXPECT_TRUE(scratch_.List().empty());
  }
}

}  // namespace
}  // namespace kestro
