// What a sysop sees while a run works, frame by frame: the program with
// slowed reads (kestro_slow_reads) takes seconds over a log of a few dozen
// megabytes, and every frame it sends is looked at as it arrives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/board_log.h"
#include "support/holding_process.h"
#include "support/local_dates.h"
#include "support/loop_file_system.h"
#include "support/other_run_lock.h"
#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using std::chrono::steady_clock;
using test_support::BoardLog;
using test_support::DateText;
using test_support::LoopFileSystem;
using test_support::PtySession;
using test_support::ScratchDir;

const std::string kRule(79, '-');
constexpr char kReadingText[] = "Reading the old Activity Log [ACTIVITY.001]";
constexpr char kWritingText[] = "Writing the new Activity Log [ACTIVITY.001]";

std::string Cells(PtySession& pty, int row, int column, int count) {
  return pty.screen().CellsText(row, column, count);
}

// A counter field of the Activity Window (row 14, 15 or 16 from column 60):
// its digits, when it holds a number followed only by blanks.
std::optional<std::uint64_t> Counter(PtySession& pty, int row) {
  const std::string field = Cells(pty, row, 60, 10);
  const std::size_t digits = field.find_first_not_of("0123456789");
  if (digits == 0) return std::nullopt;
  if (digits != std::string::npos &&
      field.find_first_not_of(' ', digits) != std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(field.substr(0, digits));
}

struct Figures {
  std::uint64_t read;
  std::uint64_t trimmed;
  std::uint64_t written;
  bool operator==(const Figures&) const = default;
};

// The three counters, where the whole screen down to the background's
// bottom frame line has been drawn.
std::optional<Figures> ShownFigures(PtySession& pty) {
  if (pty.screen().CellAt(1, 25).text == " ") return std::nullopt;
  const auto read = Counter(pty, 14);
  const auto trimmed = Counter(pty, 15);
  const auto written = Counter(pty, 16);
  if (!read || !trimmed || !written) return std::nullopt;
  return Figures{*read, *trimmed, *written};
}

std::string Describe(const Figures& f) {
  return std::to_string(f.read) + " = " + std::to_string(f.trimmed) + " + " +
         std::to_string(f.written);
}

bool InThePass(PtySession& pty) {
  const std::string status = pty.screen().RowText(11);
  return status.find(kReadingText) != std::string::npos ||
         status.find(kWritingText) != std::string::npos;
}

// Every frame of the pass that shows figures: they add up, none goes back,
// and how many different ones came in how long.
class PassWatch {
 public:
  // True once the pass has been seen and is over.
  bool Look(PtySession& pty) {
    if (!InThePass(pty)) return began_.has_value();
    const auto now = steady_clock::now();
    if (!began_) began_ = now;
    ended_ = now;
    const std::optional<Figures> shown = ShownFigures(pty);
    if (!shown || (last_ && *shown == *last_)) return false;
    if (shown->read != shown->trimmed + shown->written) {
      faults_.push_back(Describe(*shown) + " does not add up");
    }
    if (last_ &&
        (shown->read < last_->read || shown->trimmed < last_->trimmed ||
         shown->written < last_->written)) {
      faults_.push_back(Describe(*shown) + " after " + Describe(*last_));
    }
    last_ = shown;
    ++frames_;
    if (shown->written > 0) ++writing_frames_;
    return false;
  }

  double Seconds() const {
    return began_ ? std::chrono::duration<double>(*ended_ - *began_).count()
                  : 0.0;
  }
  int frames() const { return frames_; }
  int writing_frames() const { return writing_frames_; }
  const std::vector<std::string>& faults() const { return faults_; }
  const std::optional<Figures>& last() const { return last_; }

 private:
  std::optional<steady_clock::time_point> began_;
  std::optional<steady_clock::time_point> ended_;
  std::optional<Figures> last_;
  int frames_ = 0;
  int writing_frames_ = 0;
  std::vector<std::string> faults_;
};

class LiveDisplayPtyTest : public ::testing::Test {
 protected:
  // About 24 MB, of which the last 170 days are kept: the slowed reads
  // make its pass last well over a second, in both of its modes.
  void WriteLargeLog() { scratch_.Write("ACTIVITY.001", BoardLog(340, 500)); }
  static constexpr std::uint64_t kLargeLogLines = 340 * 500 * 3;

  static std::vector<std::string> SlowRun() {
    return {KESTRO_SLOW_READS, "/D170", "/L1"};
  }

  // Watches every frame of a run's whole pass, which is to last over a
  // second and end well: the frames that show figures add up, rise, and
  // come at least ten a second.
  static void WatchThePass(PtySession& pty, PassWatch& watch) {
    pty.WatchEveryFrame();
    ASSERT_TRUE(pty.WaitUntil([&] { return watch.Look(pty); },
                              std::chrono::seconds(120)));
    const auto status = pty.WaitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

    RecordProperty("frames", watch.frames());
    RecordProperty("pass_ms", static_cast<int>(watch.Seconds() * 1000));
    EXPECT_TRUE(watch.faults().empty()) << watch.faults().front();
    ASSERT_GT(watch.Seconds(), 1.0) << "the pass was to last over a second";
    EXPECT_GE(watch.frames(), 10 * watch.Seconds())
        << watch.frames() << " frames in " << watch.Seconds() << " s";
    EXPECT_GE(watch.writing_frames(), 10) << "while the new log was written";
    ASSERT_TRUE(watch.last().has_value());
    EXPECT_GT(watch.last()->trimmed, 0u);
  }

  ScratchDir scratch_;
};

TEST_F(LiveDisplayPtyTest, FramesDuringThePassShowFiguresThatAddUpAndRise) {
  WriteLargeLog();
  PtySession pty(SlowRun(), 80, 25, {"TERM=xterm-256color"});
  PassWatch watch;
  WatchThePass(pty, watch);
}

// The log on a disk that reads 8 MB a second, as a network share, an SD
// card or a throttled virtual disk does: the program as it is built still
// sends at least ten frames a second. (Before, its reads of 4 MiB held the
// figures still for half a second each.)
TEST_F(LiveDisplayPtyTest, SlowDiskStillGetsTenFramesASecond) {
  if (geteuid() != 0) GTEST_SKIP() << "a loop device needs root";
  if (std::string(KESTRO_SLOW_DISK).empty())
    GTEST_SKIP() << "built without FUSE";
  LoopFileSystem disk(scratch_.path() / "disk", "ext4", "64M", KESTRO_SLOW_DISK,
                      8'000'000);
  if (!disk.mounted()) GTEST_SKIP() << "no loop device, FUSE or mkfs.ext4";
  const std::filesystem::path log = disk.where() / "ACTIVITY.001";
  ScratchDir::WriteHere(log, BoardLog(340, 500));
  ASSERT_TRUE(LoopFileSystem::DropFromCache(log));
  std::filesystem::current_path(disk.where());
  PtySession pty({KESTRO_BINARY, "/D170", "/L1"}, 80, 25,
                 {"TERM=xterm-256color"});
  PassWatch watch;
  WatchThePass(pty, watch);
}

// The terminal is cleared by a reset and made larger while the pass works:
// the next frame draws the whole display again, and the pass goes on.
TEST_F(LiveDisplayPtyTest, ResizeDuringThePassIsRedrawnAtTheNextFrame) {
  WriteLargeLog();
  PtySession pty(SlowRun(), 80, 25, {"TERM=xterm-256color"});
  pty.WatchEveryFrame();
  std::optional<Figures> before;
  ASSERT_TRUE(pty.WaitUntil([&] {
    before = InThePass(pty) ? ShownFigures(pty) : std::nullopt;
    return before && before->read > 0;
  }));
  pty.screen().Reset();
  pty.Resize(100, 30);
  std::optional<Figures> redrawn;
  ASSERT_TRUE(pty.WaitUntil([&] {
    if (Cells(pty, 10, 32, 17) != " Activity Window ") return false;
    redrawn = ShownFigures(pty);
    return redrawn.has_value();
  })) << pty.screen().Text();
  EXPECT_TRUE(InThePass(pty));
  EXPECT_LT(redrawn->read, kLargeLogLines) << "redrawn before the pass ended";
  // The pass goes on, on the redrawn screen.
  EXPECT_TRUE(pty.WaitUntil([&] {
    const std::optional<Figures> now = ShownFigures(pty);
    return InThePass(pty) && now && now->read > redrawn->read;
  })) << pty.screen().Text();
  EXPECT_EQ(Cells(pty, 2, 18, 47),
            "Kestro \u2022 Version 3.01 \u2022 Compile date (08/01/91)");
  EXPECT_EQ(Cells(pty, 14, 14, 22), "     Activity Starts: ");
  const auto status = pty.WaitForExit(std::chrono::seconds(120));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// While another process holds the directory, the status line says so as
// soon as the window is up, and counts the seconds; the run trims once the
// lock is free. The lock is held until the test has seen all of it, so a
// wait that was never sent fails here whatever the machine's load.
TEST_F(LiveDisplayPtyTest, WaitForTheLockIsShownAtOnceAndCountsItsSeconds) {
  scratch_.Write("ACTIVITY.001", BoardLog(60, 1));
  test_support::OtherRunLock holder;
  ASSERT_TRUE(holder.Lock());
  const std::string waiting =
      "Waiting for another Kestro run in this directory.";
  const auto started = steady_clock::now();
  PtySession pty({KESTRO_BINARY, "/D30", "/L1"}, 80, 25,
                 {"TERM=xterm-256color"});
  pty.WatchEveryFrame();
  ASSERT_TRUE(pty.WaitForText(waiting));
  const auto shown = steady_clock::now() - started;
  for (const char* seconds : {" 1 s", " 2 s"}) {
    ASSERT_TRUE(pty.WaitForText(waiting + seconds)) << seconds;
  }
  holder.Unlock();
  const auto status = pty.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_NE(scratch_.Read("ACTIVITY.001").find("trimmed by Kestro"),
            std::string::npos);
  // Start-up and the window's opening come before it; a loaded machine may
  // take far longer than an idle one, so the bound is loose.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(shown).count();
  RecordProperty("waiting_line_ms", static_cast<int>(ms));
  EXPECT_LT(ms, 3000);
}

// A node that holds the log open is named a second into the wait, and the
// count shown with its name is that second: the holder wait counts from
// its start, as the lock's wait does. The node closes the log as soon as
// its name is seen, so a count that began only at the naming never shows.
TEST_F(LiveDisplayPtyTest, WaitForAHolderCountsFromTheWaitsStart) {
  scratch_.Write("ACTIVITY.001", BoardLog(60, 1));
  test_support::HoldingProcess::Options holding;
  holding.path = "ACTIVITY.001";
  holding.name = "dos";
  test_support::HoldingProcess node(holding);
  ASSERT_TRUE(node.WaitUntilOpen());
  const std::string named = "Waiting for PID " + std::to_string(node.pid()) +
                            " (dos) to close ACTIVITY.001.";
  PtySession pty({KESTRO_BINARY, "/D30", "/L1"}, 80, 25,
                 {"TERM=xterm-256color"});
  pty.WatchEveryFrame();
  ASSERT_TRUE(pty.WaitForText(named)) << pty.screen().Text();
  EXPECT_TRUE(node.Close());
  EXPECT_TRUE(pty.WaitForText(named + " 1 s", std::chrono::seconds(10)))
      << pty.screen().Text();
  const auto status = pty.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_NE(scratch_.Read("ACTIVITY.001").find("trimmed by Kestro"),
            std::string::npos);
}

}  // namespace
}  // namespace kestro
