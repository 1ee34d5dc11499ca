// Other programs at work on the log during the final step, driven
// in-process: holders made up by a fake (the real /proc finder has its own
// tests), real writes to the log at moments chosen through the system
// calls, and a fake clock, so that a ten-minute bound passes at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "files/syscalls.h"
#include "stops/diagnostics.h"
#include "support/faulty_syscalls.h"
#include "support/run_rig.h"
#include "support/scratch_dir.h"
#include "support/stop_line.h"
#include "trim/directory_lock.h"
#include "trim/holder_wait.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::MessageCore;
using test_support::RunRig;
using test_support::ScratchDir;

const std::string kRule(79, '-');
const std::string kLog = "banner\r\nOLD at 2400 bps on 07/01/91\r\n" + kRule +
                         "\r\nNEW at 2400 bps on 08/09/91\r\n" + kRule + "\r\n";
const std::string kHeldMessage =
    "ERROR!  ACTIVITY.001 is held open by another program.  Program Halted!";
const std::string kCutMessage =
    "ERROR!  ACTIVITY.001 was cut short while trimming.  Program Halted!";
const std::string kWaitingForDosemu =
    "Waiting Waiting for PID 4242 (dosemu) to close ACTIVITY.001.";

const LogHolder kDosemu{4242, "dosemu"};
const LogHolder kNode{77, "node"};

HolderScan Holding(std::vector<LogHolder> holders) {
  return HolderScan{std::move(holders), {}};
}

void Append(const std::string& text) {
  const int fd = open("ACTIVITY.001", O_WRONLY | O_APPEND);
  EXPECT_EQ(write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  close(fd);
}

// Empties the log in place and starts it anew, as copytruncate does.
void CutAndWrite(const std::string& text) {
  EXPECT_EQ(truncate("ACTIVITY.001", 0), 0);
  Append(text);
}

// A run in a scratch directory with the log, the system calls watched,
// the holders made up.
class HeldLogTest : public ::testing::Test {
 protected:
  HeldLogTest() { scratch_.Write("ACTIVITY.001", kLog); }

  int Run() { return rig_.Run(faulty_, {"/D7", "/L1"}); }

  // What a run with nobody else at work makes of `log`.
  static std::string Trimmed(const std::string& log) {
    ScratchDir quiet;
    quiet.Write("ACTIVITY.001", log);
    RunRig rig(1991, 8, 10, 9, 15);
    PosixSyscalls real;
    EXPECT_EQ(rig.Run(real, {"/D7", "/L1"}), 0);
    return quiet.Read("ACTIVITY.001");
  }

  // The waiting texts of the screen's events, in order.
  std::vector<std::string> Waits() const {
    std::vector<std::string> waits;
    for (const std::string& event : rig_.screen.events) {
      if (event.starts_with("Waiting") || event.starts_with("StillWaiting")) {
        waits.push_back(event);
      }
    }
    return waits;
  }

  void ExpectStop(const std::string& message, const std::string& reason) {
    EXPECT_EQ(rig_.screen.events.back(), "ErrorWindow " + message);
    EXPECT_EQ(rig_.errors.text,
              "kestro: /srv/bbs: " + std::string(MessageCore(message)) + ": " +
                  reason + "\n");
    EXPECT_NE(scratch_.Read("kestro.err").find(message), std::string::npos);
  }

  ScratchDir scratch_;
  RunRig rig_{1991, 8, 10, 9, 15};
  PosixSyscalls posix_;
  FaultySyscalls faulty_{posix_};
};

struct HeldCase {
  const char* what;
  // Who holds the log at each look (counted from 1), until nobody does.
  std::function<std::vector<LogHolder>(int look)> holders;
  std::vector<std::string> waits;
};

// A holder keeps writing while the run waits for it: its lines are all in
// the new log, in order. It is named once it has kept the run waiting for
// a second; a node caught between its open and its close is not. The
// seconds count from the wait's start: the naming a second in says 1 at
// once, and a holder named later goes on from the wait's count.
TEST_F(HeldLogTest, WaitsForTheHoldersThenTrimsWithTheirLines) {
  const auto held_until = [](int last_look, std::vector<LogHolder> holders) {
    return [=](int look) {
      return look <= last_look ? holders : std::vector<LogHolder>{};
    };
  };
  const std::vector<HeldCase> rows = {
      {"caught once, between its open and its close",
       held_until(1, {kDosemu}),
       {}},
      // Looks come 100 ms apart: the 11th is a second after the first.
      {"held for two seconds",
       held_until(21, {kDosemu}),
       {kWaitingForDosemu, "StillWaiting 1", "StillWaiting 2"}},
      {"one holder after another",
       [](int look) {
         if (look <= 15) return std::vector<LogHolder>{kDosemu};
         if (look <= 26) return std::vector<LogHolder>{kNode};
         return std::vector<LogHolder>{};
       },
       {kWaitingForDosemu, "StillWaiting 1",
        "Waiting Waiting for PID 77 (node) to close ACTIVITY.001.",
        "StillWaiting 1", "StillWaiting 2"}},
      {"two at once, the one named stays",
       held_until(15, {kNode, kDosemu}),
       {"Waiting Waiting for PID 77 (node) to close ACTIVITY.001.",
        "StillWaiting 1"}},
  };
  for (const HeldCase& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", kLog);
    RunRig rig(1991, 8, 10, 9, 15);
    std::string written;
    rig.holders.answer = [&](int look) {
      std::vector<LogHolder> holders = row.holders(look);
      // What it wrote before this look is in the new log already, so that
      // the new log is complete when it closes.
      if (!written.empty() && !holders.empty()) {
        EXPECT_TRUE(scratch.Read("ACTIVITY.$$$").ends_with(written))
            << "look " << look;
      }
      if (!holders.empty()) {
        const std::string line = "HELD line " + std::to_string(look) + "\r\n";
        Append(line);
        written += line;
      }
      return Holding(holders);
    };
    PosixSyscalls real;
    EXPECT_EQ(rig.Run(real, {"/D7", "/L1"}), 0);
    std::vector<std::string> waits;
    for (const std::string& event : rig.screen.events) {
      if (event.find("Waiting") != std::string::npos) waits.push_back(event);
    }
    EXPECT_EQ(waits, row.waits);
    EXPECT_EQ(scratch.Read("ACTIVITY.001"), Trimmed(kLog + written));
    EXPECT_EQ(scratch.List(), std::vector<std::string>{"ACTIVITY.001"});
  }
}

TEST_F(HeldLogTest, GivesUpAfterTheBoundWithNothingChanged) {
  rig_.holders.answer = [](int) { return Holding({kDosemu}); };
  EXPECT_EQ(Run(), 1);
  ExpectStop(kHeldMessage, "PID 4242 (dosemu) kept it open for 10 minutes");
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), kLog);
  EXPECT_EQ(scratch_.List(),
            (std::vector<std::string>{"ACTIVITY.001", "kestro.err"}));
  const std::vector<std::string> waits = Waits();
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits.front(), kWaitingForDosemu);
  // Named after a second, then told every second of the wait up to the
  // bound, the first of them with the name.
  const int told = kLockWaitLimitMs / 1000 - 1;
  EXPECT_EQ(waits.back(), "StillWaiting " + std::to_string(told));
  EXPECT_EQ(waits.size(), static_cast<std::size_t>(told + 1));
  EXPECT_EQ(faulty_.Count(Call::kRename), 0);
}

// The holder is asked about the file that was read, by device and inode.
TEST_F(HeldLogTest, LooksForTheHoldersOfTheFileThatWasRead) {
  struct stat log {};
  ASSERT_EQ(stat("ACTIVITY.001", &log), 0);
  EXPECT_EQ(Run(), 0);
  ASSERT_FALSE(rig_.holders.asked.empty());
  for (const auto& [device, inode] : rig_.holders.asked) {
    EXPECT_EQ(device, log.st_dev);
    EXPECT_EQ(inode, log.st_ino);
  }
}

// A node that opened the old log just before the rename writes on to the
// old file: its lines are copied into the new log until it closes it, with
// signals let in meanwhile.
TEST_F(HeldLogTest, AHolderOfTheReplacedFileIsFollowedUntilItClosesIt) {
  int old_file = -1;
  int looks_at_rename = -1;
  faulty_.Before(Call::kRename, 1, [&] {
    old_file = open("ACTIVITY.001", O_WRONLY | O_APPEND);
    looks_at_rename = rig_.holders.looks;
  });
  std::string written;
  bool signals_held_while_following = false;
  rig_.holders.answer = [&](int look) {
    if (looks_at_rename < 0 || look > looks_at_rename + 15) return Holding({});
    if (look > looks_at_rename + 1 &&
        faulty_.Count(Call::kHoldSignals) !=
            faulty_.Count(Call::kReleaseSignals)) {
      signals_held_while_following = true;
    }
    const std::string line = "LATE line " + std::to_string(look) + "\r\n";
    EXPECT_EQ(write(old_file, line.data(), line.size()),
              static_cast<ssize_t>(line.size()));
    written += line;
    return Holding({kDosemu});
  };
  EXPECT_EQ(Run(), 0);
  close(old_file);
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), Trimmed(kLog) + written);
  EXPECT_FALSE(signals_held_while_following);
  EXPECT_EQ(std::vector<std::string>(Waits()),
            (std::vector<std::string>{kWaitingForDosemu, "StillWaiting 1"}));
}

// A late line whose copy into the new log fails ends the run at once, though
// a holder still writes to the replaced file: nothing it writes afterwards
// lands in the new log behind the line that was lost, and the run says so.
TEST_F(HeldLogTest, AFailedCopyOfALateLineEndsTheRunThoughTheFileIsHeld) {
  int old_file = -1;
  int looks_at_rename = -1;
  auto write_late = [&](const std::string& line) {
    EXPECT_EQ(write(old_file, line.data(), line.size()),
              static_cast<ssize_t>(line.size()));
  };
  faulty_.Before(Call::kRename, 1, [&] {
    old_file = open("ACTIVITY.001", O_WRONLY | O_APPEND);
    looks_at_rename = rig_.holders.looks;
    write_late("LATE line 1\r\n");
    // The next write is that line's copy into the new log.
    faulty_.FailNth(Call::kWrite, faulty_.Count(Call::kWrite) + 1, ENOSPC);
  });
  rig_.holders.answer = [&](int look) {
    if (looks_at_rename < 0 || look > looks_at_rename + 5) return Holding({});
    write_late("LATE line " + std::to_string(look) + "\r\n");
    return Holding({kDosemu});
  };
  EXPECT_EQ(Run(), 1);
  close(old_file);
  ExpectStop("ERROR!  Closing ACTIVITY.001.  Program Halted!",
             "No space left on device");
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), Trimmed(kLog));
}

TEST_F(HeldLogTest, AHolderOfTheReplacedFileOutlastingTheBoundEndsTheRun) {
  int old_file = -1;
  faulty_.Before(Call::kRename, 1,
                 [&] { old_file = open("ACTIVITY.001", O_WRONLY | O_APPEND); });
  bool wrote = false;
  rig_.holders.answer = [&](int) {
    if (old_file < 0) return Holding({});
    if (!wrote) {
      const std::string line = "LATE line\r\n";
      EXPECT_EQ(write(old_file, line.data(), line.size()),
                static_cast<ssize_t>(line.size()));
      wrote = true;
    }
    return Holding({kDosemu});
  };
  EXPECT_EQ(Run(), 1);
  close(old_file);
  ExpectStop(kHeldMessage,
             "PID 4242 (dosemu) kept the replaced log open for 10 minutes; "
             "what it writes there now is not in the new log");
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), Trimmed(kLog) + "LATE line\r\n");
  EXPECT_EQ(scratch_.List(),
            (std::vector<std::string>{"ACTIVITY.001", "kestro.err"}));
}

// The moments of the final step at which another program changes the log.
enum class Moment {
  kCatchUp,     // before the catch-up
  kWhileHeld,   // while the run waits for a holder
  kLastLook,    // just before the signals are held for the rename
  kAtTheRename  // in the instant of the rename
};

struct MomentCase {
  const char* what;
  Moment moment;
};

const MomentCase kMoments[] = {
    {"before the catch-up", Moment::kCatchUp},
    {"while waiting for a holder", Moment::kWhileHeld},
    {"at the last look", Moment::kLastLook},
    {"in the instant of the rename", Moment::kAtTheRename},
};

// Runs `change` once, at `moment` of the run of `rig` on `faulty`.
void ArrangeAt(Moment moment, RunRig& rig, FaultySyscalls& faulty,
               const std::function<void()>& change) {
  switch (moment) {
    case Moment::kCatchUp:
      // The first sync is the new log's, just before the catch-up.
      faulty.Before(Call::kFsync, 1, change);
      return;
    case Moment::kWhileHeld:
      rig.holders.answer = [change](int look) {
        if (look == 2) change();
        return look <= 3 ? Holding({kDosemu}) : Holding({});
      };
      return;
    case Moment::kLastLook:
      // The hold for the replacement, not the one around the new log's
      // creation.
      faulty.BeforeFirstWhen(
          Call::kHoldSignals, [] { return access("ACTIVITY.$$$", F_OK) == 0; },
          change);
      return;
    case Moment::kAtTheRename:
      faulty.Before(Call::kRename, 1, change);
      return;
  }
}

// A log cut in place (copytruncate, ": >", a board's "clear log") and
// written anew: before the rename the run stops, the new log removed and
// the log as the other program left it; in the instant of the rename what
// the cut file holds is late lines of the new log.
TEST_F(HeldLogTest, ALogCutInPlaceStopsTheRunBeforeTheRename) {
  const std::string after_cut = "after the cut\r\n";
  for (const MomentCase& row : kMoments) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", kLog);
    RunRig rig(1991, 8, 10, 9, 15);
    PosixSyscalls real;
    FaultySyscalls faulty(real);
    ArrangeAt(row.moment, rig, faulty, [&] { CutAndWrite(after_cut); });
    const int exit_code = rig.Run(faulty, {"/D7", "/L1"});
    if (row.moment == Moment::kAtTheRename) {
      EXPECT_EQ(exit_code, 0);
      EXPECT_EQ(scratch.Read("ACTIVITY.001"), Trimmed(kLog) + after_cut);
      EXPECT_EQ(scratch.List(), std::vector<std::string>{"ACTIVITY.001"});
      continue;
    }
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(rig.screen.events.back(), "ErrorWindow " + kCutMessage);
    EXPECT_EQ(rig.errors.text,
              "kestro: /srv/bbs: ACTIVITY.001 was cut short while trimming: "
              "it holds 15 bytes, fewer than the " +
                  std::to_string(kLog.size()) + " already read\n");
    EXPECT_EQ(scratch.Read("ACTIVITY.001"), after_cut);
    EXPECT_EQ(scratch.List(),
              (std::vector<std::string>{"ACTIVITY.001", "kestro.err"}));
    EXPECT_EQ(faulty.Count(Call::kRename), 0);
  }
}

// A log that ends in an end-of-file mark, appended to the DOS way (the mark
// cut off, the line written in its place) at each moment: the line is in
// the new log whole, and the cut of the mark is no cut in place.
TEST_F(HeldLogTest, ALineWrittenOverTheEndMarkArrivesWhole) {
  const std::string log = kLog + "\x1a";
  const std::string dos_line = "NODE 7 LINE A\r\n";
  for (const MomentCase& row : kMoments) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", log);
    RunRig rig(1991, 8, 10, 9, 15);
    PosixSyscalls real;
    FaultySyscalls faulty(real);
    ArrangeAt(row.moment, rig, faulty, [&] {
      EXPECT_EQ(truncate("ACTIVITY.001", static_cast<off_t>(kLog.size())), 0);
      Append(dos_line);
    });
    EXPECT_EQ(rig.Run(faulty, {"/D7", "/L1"}), 0);
    EXPECT_EQ(scratch.Read("ACTIVITY.001"), Trimmed(kLog) + dos_line);
    EXPECT_EQ(scratch.List(), std::vector<std::string>{"ACTIVITY.001"});
  }
}

}  // namespace
}  // namespace kestro
