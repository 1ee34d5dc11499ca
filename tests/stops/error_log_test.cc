#include "stops/error_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "files/syscalls.h"
#include "stops/diagnostics.h"
#include "stops/fatal_stop.h"
#include "stops/run_ended.h"
#include "support/console_transcript.h"
#include "support/fake_clock.h"
#include "support/faulty_syscalls.h"
#include "support/forwarding_syscalls.h"
#include "support/recording_screen.h"
#include "support/scratch_dir.h"
#include "trim/stop.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::ConsoleTranscript;
using test_support::FakeClock;
using test_support::FaultySyscalls;
using test_support::ForwardingSyscalls;
using test_support::RecordingScreen;
using test_support::ScratchDir;

const std::string kDashes(79, '-');
constexpr char kStampAt1405[] = "Date : 08/10/91  Time : 14:05  Node :  0\r\n";
constexpr char kLogFailure[] =
    "\a\nERROR!  Writing to the error log.  Program halted!\n{cursor}";

class ErrorLogTest : public ::testing::Test {
 protected:
  // No failure when the record was written, otherwise why not.
  FileFailure Write(std::string_view message) {
    return WriteErrorLog(files_, calendar_, message).failure;
  }

  ScratchDir scratch_;
  FakeClock clock_{1991, 8, 10, 14, 5, 59};
  Calendar calendar_{clock_};
  PosixSyscalls syscalls_;
  FileLayer files_{syscalls_};
  ConsoleTranscript console_;
  ConsoleTranscript errors_;
  const Diagnostics diagnostics_{errors_, "/srv/bbs"};
};

TEST_F(ErrorLogTest, FirstStopCreatesTheLogWithOneRecord) {
  EXPECT_EQ(Write("ERROR!  Opening ACTIVITY.$$$.  Program Halted!"),
            FileFailure{});
  EXPECT_EQ(scratch_.Read("kestro.err"),
            kDashes + "\r\nERROR!  Opening ACTIVITY.$$$.  Program Halted!\r\n" +
                kStampAt1405);
}

TEST_F(ErrorLogTest, RecordsAreAppendedBehindTheLastByte) {
  scratch_.Write("kestro.err", "old record without line end");
  ASSERT_EQ(Write(std::string(300, 'm')), FileFailure{});
  // A message longer than a screen line stays on one line, cut to 255.
  EXPECT_EQ(scratch_.Read("kestro.err"),
            "old record without line end" + kDashes + "\r\n" +
                std::string(255, 'm') + "\r\n" + kStampAt1405);
}

TEST_F(ErrorLogTest, OnlyATrailingRunOfEndOfFileMarksIsCutOff) {
  struct MarkCase {
    std::string before;
    std::string expected_kept;
  };
  const std::string far(200, 'a');
  const MarkCase cases[] = {
      {"record\r\n\x1a", "record\r\n"},
      {"record\r\n\x1a\x1a\x1a", "record\r\n"},
      // Text behind a mark is kept, and so is the mark: only the run at the
      // very end goes.
      {"record\r\n\x1a"
       "text a sysop added\r\n\x1a",
       "record\r\n\x1a"
       "text a sysop added\r\n"},
      {"record\r\n\x1a"
       "text without a line end",
       "record\r\n\x1a"
       "text without a line end"},
      // A mark more than 128 bytes from the end stays, and so does all
      // behind it.
      {"x\x1a" + far, "x\x1a" + far},
  };
  for (const MarkCase& c : cases) {
    scratch_.Write("kestro.err", c.before);
    ASSERT_EQ(Write("m"), FileFailure{});
    EXPECT_EQ(scratch_.Read("kestro.err"),
              c.expected_kept + kDashes + "\r\nm\r\n" + kStampAt1405);
  }
}

TEST_F(ErrorLogTest, DateAndTimeAreReadOneAfterTheOther) {
  // Across midnight the record pairs the old day's date with 00:00.
  clock_.SetTime(23, 59, 59, 900);
  clock_.AdvanceOnEveryRead(60);
  ASSERT_EQ(Write("m"), FileFailure{});
  EXPECT_NE(scratch_.Read("kestro.err").find("Date : 08/10/91  Time : 00:00"),
            std::string::npos);
}

TEST(ErrorRecordStampTest, NodeNumberIsRightAlignedInTwoColumns) {
  EXPECT_EQ(ErrorRecordStamp(143031, 47159, 0),
            "Date : 08/10/91  Time : 13:05  Node :  0");
  EXPECT_EQ(ErrorRecordStamp(143031, 5 * 60, 42),
            "Date : 08/10/91  Time : 00:05  Node : 42");
  EXPECT_EQ(ErrorRecordStamp(143031, 0, 65535).size(), 43u);
}

// What a run holds, letting go of it into the screen's events, each with
// what the error log and standard error held at that moment.
class RecordingHoldings final : public RunHoldings {
 public:
  RecordingHoldings(RecordingScreen& screen, ConsoleTranscript& errors)
      : screen_(screen), errors_(errors) {}
  void CloseHeldFiles() override { Note("CloseHeldFiles"); }
  void ReleaseLock() override { Note("ReleaseLock"); }

 private:
  void Note(const std::string& what) {
    std::string held;
    if (std::filesystem::is_regular_file("kestro.err")) {
      std::ifstream error_log("kestro.err", std::ios::binary);
      held.assign(std::istreambuf_iterator<char>(error_log),
                  std::istreambuf_iterator<char>());
    }
    const bool recorded = held.find(kDashes) != std::string::npos;
    screen_.events.push_back(what + (recorded ? " after the record" : "") +
                             (errors_.text.empty() ? "" : " after stderr"));
  }
  RecordingScreen& screen_;
  ConsoleTranscript& errors_;
};

class FatalStopTest : public ErrorLogTest {
 protected:
  // The exit code of the run that the stop ended; -1 when it ended only
  // the log.
  int RunStop(bool windows_up, const Stop& stop) {
    FatalStopHandler handler(files_, calendar_, console_, diagnostics_, screen_,
                             0x07);
    if (windows_up) handler.WindowsAreUp();
    handler.LetsGoOf(holdings_);
    return handler.Present(stop) == StopEnds::kTheRun ? kExitStopped : -1;
  }
  RecordingScreen screen_;
  RecordingHoldings holdings_{screen_, errors_};
};

TEST_F(FatalStopTest, ConsolePresentationIsBellLineMessageLine) {
  EXPECT_EQ(RunStop(false, Stop(StopStep::kInitializingWindows,
                                "the windows do not fit on the screen")),
            1);
  EXPECT_EQ(console_.text,
            "\a\nERROR!  Initializing Window pointers.  Program Halted!\n\n"
            "{attr 7}{cursor}");
  EXPECT_EQ(errors_.text,
            "kestro: /srv/bbs: Initializing Window pointers: the windows do "
            "not fit on the screen\n");
  EXPECT_EQ(screen_.events,
            (std::vector<std::string>{"CloseHeldFiles",
                                      "ReleaseLock after the record"}));
}

// A stop whose line was made in advance (memory running out) is said with
// that line as it stands: nothing is made for it when it is said.
TEST_F(FatalStopTest, APreparedLineIsSaidAsItStands) {
  Stop stop(StopStep::kOutOfMemory, "Cannot allocate memory");
  stop.line = "kestro: /prepared: Out of memory: Cannot allocate memory\n";
  EXPECT_EQ(RunStop(true, stop), 1);
  EXPECT_EQ(errors_.text, stop.line);
  EXPECT_NE(scratch_.Read("kestro.err")
                .find("ERROR!  Out of memory.  Program Halted!"),
            std::string::npos);
}

// The files go before the error log is opened, the lock once the record is
// written: before the window counts down and before standard error, which
// may block.
TEST_F(FatalStopTest, WindowPresentationShowsTheMessageInTheErrorWindow) {
  EXPECT_EQ(RunStop(true, Stop(StopStep::kOpeningLog, "ACTIVITY.001", "why")),
            1);
  EXPECT_EQ(screen_.events,
            (std::vector<std::string>{
                "CloseHeldFiles", "ReleaseLock after the record",
                "ErrorWindow ERROR!  Opening ACTIVITY.001.  Program Halted!"}));
  EXPECT_EQ(console_.text, "{attr 7}{cursor}");
  EXPECT_EQ(errors_.text, "kestro: /srv/bbs: Opening ACTIVITY.001: why\n");
  EXPECT_NE(scratch_.Read("kestro.err").find("Opening ACTIVITY.001"),
            std::string::npos);
}

// A stop that ends the run lets the directory go and waits for no reader of
// standard output; one that ends only a log of --all keeps both for the
// logs after it, unless its record cannot be written, which ends the run.
TEST_F(FatalStopTest, OnlyAStopThatEndsTheRunStopsWaitingForReaders) {
  const struct {
    const char* what;
    bool only_the_log;
    bool error_log_usable;
    bool ends_the_run;
  } cases[] = {
      {"a run's stop", false, true, true},
      {"a log's stop", true, true, false},
      {"a log's stop without an error log", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir own;
    if (!c.error_log_usable) mkdir("kestro.err", 0755);
    ConsoleTranscript console;
    screen_.events.clear();
    FatalStopHandler handler(files_, calendar_, console, diagnostics_, screen_,
                             0x07);
    handler.WindowsAreUp();
    handler.LetsGoOf(holdings_);
    Stop stop(StopStep::kClosingTemp, "why");
    if (c.only_the_log) stop.ends = StopEnds::kTheLog;
    const bool run_ended = handler.Present(stop) == StopEnds::kTheRun;
    EXPECT_EQ(run_ended, c.ends_the_run);
    EXPECT_EQ(console.waits_for_reader, !c.ends_the_run);
    EXPECT_EQ(std::any_of(screen_.events.begin(), screen_.events.end(),
                          [](const std::string& event) {
                            return event.starts_with("ReleaseLock");
                          }),
              c.ends_the_run);
  }
}

// The message is neither recorded nor shown; standard error says first why
// the run stopped, then why the record was not written.
TEST_F(FatalStopTest, UnusableErrorLogGetsItsOwnStopBehindTheRealOne) {
  struct UnusableCase {
    const char* what;
    void (*make)(const ScratchDir&);
    std::string reason;
  };
  const UnusableCase cases[] = {
      // Root may open it, so the missing write bit is Kestro's own finding.
      {"read-only file",
       [](const ScratchDir& s) {
         s.Write("kestro.err", "kept\r\n");
         s.MakeReadOnly("kestro.err");
       },
       geteuid() == 0 ? "read-only file" : "Permission denied"},
      {"FIFO",
       [](const ScratchDir&) { ASSERT_EQ(mkfifo("kestro.err", 0666), 0); },
       "not a regular file"},
      {"directory", [](const ScratchDir&) { mkdir("kestro.err", 0755); },
       "Is a directory"},
      {"symbolic link",
       [](const ScratchDir& s) {
         s.Write("elsewhere", "");
         ASSERT_EQ(symlink("elsewhere", "kestro.err"), 0);
       },
       "the name is a symbolic link, which is never followed"},
      {"second name of another file",
       [](const ScratchDir& s) {
         s.Write("elsewhere", "");
         ASSERT_EQ(link("elsewhere", "kestro.err"), 0);
       },
       "the file has a second name, so it is not written"},
  };
  for (const UnusableCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir own;
    c.make(own);
    console_.text.clear();
    errors_.text.clear();
    screen_.events.clear();
    EXPECT_EQ(
        RunStop(true, Stop(StopStep::kClosingTemp, "No space left on device")),
        1);
    EXPECT_EQ(console_.text, kLogFailure);
    EXPECT_EQ(errors_.text,
              "kestro: /srv/bbs: Closing ACTIVITY.$$$: No space left on "
              "device\n"
              "kestro: /srv/bbs: Writing to the error log: " +
                  c.reason + "\n");
    // No error window: the windows stay, the console text is written over
    // them.
    EXPECT_EQ(screen_.events,
              (std::vector<std::string>{"CloseHeldFiles", "ReleaseLock"}));
    if (std::string(c.what) == "read-only file") {
      EXPECT_EQ(own.Read("kestro.err"), "kept\r\n");
    }
  }
}

// A record that cannot be written whole leaves the file as it was, and the
// stop says that the error log could not be written, after its own line.
TEST_F(FatalStopTest, RecordThatCannotBeWrittenWholeIsCutBack) {
  struct TornCase {
    const char* what;
    void (*fault)(FaultySyscalls&);
    std::string reason;
    bool torn = false;
  };
  const TornCase cases[] = {
      {"full disk after part of the record",
       [](FaultySyscalls& f) {
         f.ShortenWrite(1, 50);
         f.FailNth(Call::kWrite, 2, ENOSPC);
       },
       "No space left on device"},
      {"file size limit after part of the record",
       [](FaultySyscalls& f) {
         f.ShortenWrite(1, 50);
         f.FailNth(Call::kWrite, 2, EFBIG);
       },
       "File too large"},
      {"full disk at once",
       [](FaultySyscalls& f) { f.FailNth(Call::kWrite, 1, ENOSPC); },
       "No space left on device"},
      // Nothing is written where the record would not be cut back to.
      {"its size cannot be had",
       [](FaultySyscalls& f) { f.FailNth(Call::kFstat, 2, EIO); },
       "Input/output error"},
      {"cut back fails too",
       [](FaultySyscalls& f) {
         f.ShortenWrite(1, 50);
         f.FailNth(Call::kWrite, 2, ENOSPC);
         f.FailNth(Call::kFtruncate, 1, EIO);
       },
       "No space left on device; the record is left torn in kestro.err", true},
  };
  const std::string before = "old record\r\n";
  for (const TornCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir own;
    own.Write("kestro.err", before);
    FaultySyscalls faulty(syscalls_);
    c.fault(faulty);
    FileLayer files(faulty);
    ConsoleTranscript console;
    ConsoleTranscript errors;
    const Diagnostics diagnostics{errors, "/srv/bbs"};
    FatalStopHandler handler(files, calendar_, console, diagnostics, screen_,
                             0x07);
    handler.WindowsAreUp();
    EXPECT_EQ(handler.Present(
                  Stop(StopStep::kClosingTemp, "No space left on device")),
              StopEnds::kTheRun);
    EXPECT_EQ(console.text, kLogFailure);
    EXPECT_EQ(errors.text,
              "kestro: /srv/bbs: Closing ACTIVITY.$$$: No space left on "
              "device\n"
              "kestro: /srv/bbs: Writing to the error log: " +
                  c.reason + "\n");
    const std::string after = own.Read("kestro.err");
    if (c.torn) {
      // What it says is so: the first 50 bytes of the record stay.
      EXPECT_EQ(after, before + kDashes.substr(0, 50));
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// The record's text is shown by whoever reads the file: what came from
// outside stays visible, never a command to their terminal.
TEST_F(ErrorLogTest, ControlBytesInTheMessageAreEscaped) {
  ASSERT_EQ(Write("ERROR!  \x1b[2J\x1b]0;PWN\a\x9b.  Program Halted!"),
            FileFailure{});
  EXPECT_EQ(scratch_.Read("kestro.err"),
            kDashes +
                "\r\nERROR!  \\033[2J\\033]0;PWN\\007\\x9b.  "
                "Program Halted!\r\n" +
                kStampAt1405);
}

// Opening the error log needs a transfer buffer; when memory has run out it
// is the error log's stop, said without building any text.
TEST_F(FatalStopTest, MemoryRunningOutForTheRecordGivesTheErrorLogsStop) {
  class NoMemoryForFiles final : public ForwardingSyscalls {
   public:
    using ForwardingSyscalls::ForwardingSyscalls;
    int Open(const char*, int, mode_t) override { throw std::bad_alloc(); }
  };
  NoMemoryForFiles no_memory(syscalls_);
  FileLayer files(no_memory);
  FatalStopHandler handler(files, calendar_, console_, diagnostics_, screen_,
                           0x07);
  handler.WindowsAreUp();
  EXPECT_EQ(
      handler.Present(Stop(StopStep::kOutOfMemory, "Cannot allocate memory")),
      StopEnds::kTheRun);
  EXPECT_EQ(console_.text, kLogFailure);
  EXPECT_EQ(errors_.text,
            "kestro: /srv/bbs: Out of memory: Cannot allocate memory\n"
            "kestro: /srv/bbs: Writing to the error log: Cannot allocate "
            "memory\n");
  EXPECT_FALSE(scratch_.Exists("kestro.err"));
}

}  // namespace
}  // namespace kestro
