// Every failure of opening and replacing the log, produced in-process by a
// fault at the file layer's system calls, with the message shown, the record
// written, the exit code and what the two files hold afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "run/kestro_run.h"
#include "support/console_transcript.h"
#include "support/fake_clock.h"
#include "support/faulty_syscalls.h"
#include "support/recording_screen.h"
#include "support/scratch_dir.h"
#include "trim/syscalls.h"

namespace kestro {
namespace {

using testing::Call;
using testing::ConsoleTranscript;
using testing::FakeClock;
using testing::FaultySyscalls;
using testing::RecordingScreen;
using testing::ScratchDir;
using testing::TranscriptSpeaker;

const std::string kRule(79, '-');

// An old log with many kept lines, so that the new log fills several
// transfer buffers.
std::string OldLog() {
  std::string log = "banner\r\nOLD bps on 07/01/91\r\n" + kRule + "\r\n";
  for (int i = 0; i < 4000; ++i) {
    log += "NEW " + std::to_string(i) + " at 2400 bps on 08/09/91\r\n" + kRule +
           "\r\n";
  }
  return log;
}

std::string NewLog() {
  const std::string old = OldLog();
  const std::size_t first_kept = old.find("NEW 0");
  return "Activity log trimmed by Kestro v3.01 on 08/10/91\r\n" + kRule +
         "\r\n" + old.substr(first_kept);
}

struct Row {
  const char* what;
  std::function<void(FaultySyscalls&)> arrange;
  std::string message;
  // "=" the old log unchanged, "new" the complete new log, "empty", "part"
  // a strict prefix of the new log, "-" absent, "dir" a directory.
  std::string old_log;
  std::string temp;
  // A full disk takes the record's lines too; the stop goes on regardless.
  bool record_fits = true;
};

class FailureRowsTest : public ::testing::Test {
 protected:
  void Check(const Row& row) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", OldLog());
    PosixSyscalls real;
    FaultySyscalls faulty(real);
    row.arrange(faulty);
    FakeClock clock(1991, 8, 10, 9, 15);
    Calendar calendar(clock);
    ConsoleTranscript console;
    TranscriptSpeaker speaker(console);
    RecordingScreen screen;
    const int exit_code = RunKestro(
        {"/D7", "/L1"},
        RunPlatform{calendar, faulty, console, speaker, screen, screen});
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(screen.events.back(), "ErrorWindow " + row.message);
    EXPECT_EQ(scratch.Read("kestro.err"),
              row.record_fits
                  ? kRule + "\r\n" + row.message +
                        "\r\nDate : 08/10/91  Time : 09:15  Node :  0\r\n"
                  : "");
    ExpectFile(scratch, "ACTIVITY.001", row.old_log);
    ExpectFile(scratch, "ACTIVITY.$$$", row.temp);
  }

  static void ExpectFile(const ScratchDir& scratch, const std::string& name,
                         const std::string& want) {
    struct stat st {};
    const bool present = lstat(name.c_str(), &st) == 0;
    if (want == "-") {
      EXPECT_FALSE(present) << name;
      return;
    }
    ASSERT_TRUE(present) << name;
    if (want == "dir") {
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << name;
      return;
    }
    const std::string bytes = scratch.Read(name);
    if (want == "=") {
      EXPECT_EQ(bytes, OldLog()) << name;
    } else if (want == "new") {
      EXPECT_EQ(bytes, NewLog()) << name;
    } else if (want == "empty") {
      EXPECT_EQ(bytes, "") << name;
    } else if (want == "part") {
      EXPECT_LT(bytes.size(), NewLog().size()) << name;
      EXPECT_EQ(bytes, NewLog().substr(0, bytes.size())) << name;
    }
  }
};

TEST_F(FailureRowsTest, EachFailureLeavesTheFilesAsItsRowSays) {
  const std::vector<Row> rows = {
      {"the log cannot be opened for reading",
       [](FaultySyscalls& f) { f.FailNth(Call::kOpen, 1, EACCES); },
       "ERROR!  Opening ACTIVITY.001.  Program Halted!", "=", "-"},
      {"ACTIVITY.$$$ cannot be created",
       [](FaultySyscalls& f) { f.FailNth(Call::kOpen, 2, EACCES); },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", "=", "-"},
      {"reading the first line fails",
       [](FaultySyscalls& f) { f.FailNth(Call::kRead, 1, EIO); },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", "=", "empty"},
      {"the disk fills during the pass",
       [](FaultySyscalls& f) { f.FailFrom(Call::kWrite, 2, ENOSPC); },
       "ERROR!  Closing ACTIVITY.$$$.  Program Halted!", "=", "part", false},
      {"the disk accepts only part of a write",
       [](FaultySyscalls& f) { f.ShortenWrite(2, 100); },
       "ERROR!  Closing ACTIVITY.$$$.  Program Halted!", "=", "part"},
      {"a read fails in the middle of the log",
       [](FaultySyscalls& f) { f.FailNth(Call::kRead, 2, EIO); },
       "ERROR!  Closing ACTIVITY.$$$.  Program Halted!", "=", "part"},
      {"the new log cannot be made durable",
       [](FaultySyscalls& f) { f.FailNth(Call::kFsync, 1, EIO); },
       "ERROR!  Closing ACTIVITY.$$$.  Program Halted!", "=", "new"},
      {"closing the old log fails",
       [](FaultySyscalls& f) { f.FailNth(Call::kClose, 2, EIO); },
       "ERROR!  Closing ACTIVITY.001.  Program Halted!", "=", "new"},
      {"ACTIVITY.$$$ is removed by someone else after closing",
       [](FaultySyscalls& f) {
         f.Before(Call::kClose, 2, [] { unlink("ACTIVITY.$$$"); });
       },
       "ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!", "=",
       "-"},
      {"ACTIVITY.$$$ is replaced by a directory after closing",
       [](FaultySyscalls& f) {
         f.Before(Call::kClose, 2, [] {
           unlink("ACTIVITY.$$$");
           mkdir("ACTIVITY.$$$", 0755);
         });
       },
       "ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!", "=",
       "dir"},
      {"renaming fails after the old log was erased",
       [](FaultySyscalls& f) { f.FailNth(Call::kRenameNoReplace, 1, EIO); },
       "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!", "-",
       "new"},
      {"the old log cannot be erased",
       [](FaultySyscalls& f) { f.FailNth(Call::kUnlink, 1, EPERM); },
       "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!", "=",
       "new"},
  };
  for (const Row& row : rows) Check(row);
}

}  // namespace
}  // namespace kestro
