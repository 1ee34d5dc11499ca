#include "run/kestro_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_transcript.h"
#include "support/fake_clock.h"
#include "support/recording_screen.h"
#include "support/scratch_dir.h"
#include "trim/syscalls.h"

namespace kestro {
namespace {

using test_support::ConsoleTranscript;
using test_support::FakeClock;
using test_support::RecordingScreen;
using test_support::ScratchDir;
using test_support::TranscriptSpeaker;

constexpr char kSeparator[] =
    "-------------------------------------------------------------------------"
    "------";

// A whole run in-process on a scratch directory, with the screen, console
// and clock recorded.
class KestroRunTest : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& arguments) {
    return RunKestro(arguments, RunParts{calendar_, syscalls_, console_,
                                         speaker_, screen_, screen_});
  }

  ScratchDir scratch_;
  FakeClock clock_{1991, 8, 10, 14, 30};
  Calendar calendar_{clock_};
  PosixSyscalls syscalls_;
  ConsoleTranscript console_;
  TranscriptSpeaker speaker_{console_};
  RecordingScreen screen_;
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
  EXPECT_EQ(console_.text, "");
  EXPECT_EQ(screen_.events,
            (std::vector<std::string>{
                "PrepareScreen",
                "BuildWindows",
                "ShowStartScreen",
                "StatusLine Opening ACTIVITY.001 for trimming.",
                "DrawLabels",
                "StatusLine Reading the old Activity Log [ACTIVITY.001]",
                "Refresh 1 0 0 08/01/91 08/04/91 08/01/91",
                "Refresh 4 3 0 08/01/91 08/04/91 08/05/91",
                "StatusLine Writing the new Activity Log [ACTIVITY.001]",
                "Refresh 5 3 2 08/01/91 08/04/91 08/05/91",
                "StatusLine Erasing Activity Log and renaming Temporary.",
                "TearDownWindows 7",
                "ShowClosingScreen",
            }));
}

TEST_F(KestroRunTest, CommandLineErrorTouchesNoFileAndDrawsNoWindow) {
  scratch_.Write("ACTIVITY.001", "banner\r\n");
  EXPECT_EQ(Run({"/D7"}), 1);
  EXPECT_EQ(screen_.events, std::vector<std::string>{"PrepareScreen"});
  EXPECT_NE(console_.text.find(
                "Command line error - Both parameters must be specified!"),
            std::string::npos);
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{"ACTIVITY.001"});
}

TEST_F(KestroRunTest, WindowsThatCannotBeBuiltStopOnTheConsole) {
  screen_.build_windows_succeeds = false;
  EXPECT_EQ(Run({"/D7", "/L1"}), 1);
  EXPECT_EQ(console_.text,
            "\a\nERROR!  Initializing Window pointers.  Program Halted!\n\n"
            "{attr 7}{cursor}");
  EXPECT_EQ(screen_.events,
            (std::vector<std::string>{"PrepareScreen", "BuildWindows"}));
  EXPECT_EQ(scratch_.Read("kestro.err"),
            std::string(79, '-') +
                "\r\nERROR!  Initializing Window pointers.  Program Halted!"
                "\r\nDate : 08/10/91  Time : 14:30  Node :  0\r\n");
}

TEST_F(KestroRunTest, MissingLogStopsInTheErrorWindow) {
  EXPECT_EQ(Run({"/D7", "/L2"}), 1);
  EXPECT_EQ(screen_.events.back(),
            "ErrorWindow ERROR! ACTIVITY.002 not found.  Program Halted!");
  EXPECT_EQ(console_.text, "{attr 7}{cursor}");
  EXPECT_EQ(scratch_.List(), std::vector<std::string>{"kestro.err"});
}

TEST_F(KestroRunTest, CutoffIsFixedAtStartButTheHeaderDateIsReadLater) {
  // Each look at the clock moves it on 600 ms from one second before
  // midnight: the cutoff is read on the 10th, the pass's date on the 11th.
  clock_.SetTime(23, 59, 59);
  clock_.AdvanceOnEveryRead(600);
  scratch_.Write("ACTIVITY.001", "banner\r\nA bps on 08/03/91\r\n" +
                                     std::string(kSeparator) +
                                     "\r\nB bps on 08/04/91\r\n");
  EXPECT_EQ(Run({"/D7", "/L1"}), 0);
  EXPECT_EQ(scratch_.Read("ACTIVITY.001").substr(0, 50),
            "Activity log trimmed by Kestro v3.01 on 08/11/91\r\n");
  EXPECT_NE(scratch_.Read("ACTIVITY.001").find("B bps on 08/04/91"),
            std::string::npos);
}

}  // namespace
}  // namespace kestro
