// One run at a time in a directory, and the replacement that no signal can
// split: the log stages as a run takes them (the lock, the opening, the pass,
// the replacement), driven in-process with a fake clock.
#include "trim/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/calendar.h"
#include "calendar/day_number.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "support/fake_clock.h"
#include "support/fake_holders.h"
#include "support/faulty_syscalls.h"
#include "support/forwarding_syscalls.h"
#include "support/other_run_lock.h"
#include "support/other_user.h"
#include "support/recording_screen.h"
#include "support/scratch_dir.h"
#include "trim/log_replacement.h"
#include "trim/log_stage_context.h"
#include "trim/stop.h"
#include "trim/trim_pass.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FakeClock;
using test_support::FakeHolders;
using test_support::FaultySyscalls;
using test_support::OtherRunLock;
using test_support::RecordingScreen;
using test_support::ScratchDir;

const std::string kLog =
    "banner\r\nA at 2400 bps on 08/09/91\r\n-------------------------\r\n";
const std::string kWaiting =
    "Waiting Waiting for another Kestro run in this directory.";

// A stop as the log stages make it: the message and the reason they gave.
struct Stopped {
  std::string message;
  std::string reason;
};

class DirectoryLockTest : public ::testing::Test {
 protected:
  DirectoryLockTest() { scratch_.Write("ACTIVITY.001", kLog); }

  // The stages of /D7 /L1 on 10 August 1991, as a run takes them; 0 when
  // the log was replaced, 1 when the stages stopped.
  int Run() { return RunIn(screen_, faulty_); }
  // The same, told to `screen` and making its calls through `syscalls`, in
  // whatever directory is current.
  int RunIn(RecordingScreen& screen, Syscalls& syscalls) {
    try {
      TrimStages(screen, syscalls);
      return 0;
    } catch (const Stop& stop) {
      stop_ = Stopped{stop.text.message(), stop.reason};
      return 1;
    }
  }
  void TrimStages(RecordingScreen& screen, Syscalls& syscalls) {
    FileLayer files(syscalls);
    const LogStageContext stage{files,           syscalls,       clock_,
                                screen,          "ACTIVITY.001", holders_,
                                kLockWaitLimitMs};
    DirectoryLock lock(syscalls);
    LockDirectory(stage, lock, {"ACTIVITY.001"});
    LogFiles log_files(files);
    OpenLogForTrimming(stage, log_files);
    Progress progress;
    TrimPass pass(
        TrimPassSetup{files, log_files.old_log, &log_files.new_log.file(),
                      calendar_, screen, ShiftDate(calendar_.TodayDate(), -7),
                      "ACTIVITY.001"},
        progress);
    ReplaceLog(stage, log_files, pass, pass.Run());
  }
  // Runs `action` once, as signals are held for the replacement: the hold
  // taken once ACTIVITY.$$$ is there, not the one around its creation.
  static void AtTheReplacementsHold(FaultySyscalls& faulty,
                                    std::function<void()> action) {
    faulty.BeforeFirstWhen(
        Call::kHoldSignals, [] { return access("ACTIVITY.$$$", F_OK) == 0; },
        std::move(action));
  }
  bool Saw(const std::string& event) const {
    return std::find(screen_.events.begin(), screen_.events.end(), event) !=
           screen_.events.end();
  }

  ScratchDir scratch_;
  FakeClock clock_{1991, 8, 10, 3, 15};
  Calendar calendar_{clock_};
  RecordingScreen screen_;
  std::optional<Stopped> stop_;
  PosixSyscalls posix_;
  FaultySyscalls faulty_{posix_};
  FakeHolders holders_;
  OtherRunLock other_;
};

TEST_F(DirectoryLockTest, WaitsForTheOtherRunThenTrims) {
  ASSERT_TRUE(other_.Lock());
  faulty_.Before(Call::kFlock, 6, [&] { other_.Unlock(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Saw(kWaiting));
  EXPECT_EQ(
      std::count(clock_.waits().begin(), clock_.waits().end(), kLockRetryMs), 5)
      << "five tries, after the first, a retry apart";
  EXPECT_EQ(scratch_.Read("ACTIVITY.001").find("banner"), std::string::npos);
}

// The status line counts the seconds of the wait, once each, and stops
// counting when the lock is taken.
TEST_F(DirectoryLockTest, WaitCountsItsSecondsUntilTheLockIsFree) {
  ASSERT_TRUE(other_.Lock());
  faulty_.Before(Call::kFlock, 26, [&] { other_.Unlock(); });
  EXPECT_EQ(Run(), 0);
  const auto& events = screen_.events;
  const auto waiting = std::find(events.begin(), events.end(), kWaiting);
  ASSERT_NE(waiting, events.end());
  std::vector<std::string> counted;
  for (auto e = waiting + 1; e != events.end(); ++e) {
    if (e->starts_with("StillWaiting")) counted.push_back(*e);
  }
  EXPECT_EQ(counted,
            (std::vector<std::string>{"StillWaiting 1", "StillWaiting 2"}));
  EXPECT_EQ(*(waiting + 3), "StatusLine Opening ACTIVITY.001 for trimming.")
      << "the count goes right before the log is opened";
}

TEST_F(DirectoryLockTest, GivesUpAfterTheBoundAndTouchesNothing) {
  ASSERT_TRUE(other_.Lock());
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Saw(kWaiting));
  ASSERT_TRUE(stop_.has_value());
  EXPECT_EQ(
      stop_->message,
      "ERROR!  Another Kestro run holds this directory.  Program Halted!");
  EXPECT_EQ(stop_->reason, "gave up after waiting 10 minutes");
  EXPECT_EQ(std::count_if(screen_.events.begin(), screen_.events.end(),
                          [](const std::string& e) {
                            return e.starts_with("StillWaiting");
                          }),
            kLockWaitLimitMs / 1000)
      << "once a second";
  EXPECT_NE(std::find(screen_.events.begin(), screen_.events.end(),
                      "StillWaiting 600"),
            screen_.events.end());
  EXPECT_EQ(clock_.waits().size(),
            static_cast<std::size_t>(kLockWaitLimitMs / kLockRetryMs));
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), kLog);
  EXPECT_EQ(scratch_.List(),
            (std::vector<std::string>{"ACTIVITY.001", "kestro.lck"}))
      << "nothing but the other run's lock file";
}

TEST_F(DirectoryLockTest, HeldUntilTheLogIsReplacedAndNoLonger) {
  bool held_at_rename = false;
  faulty_.Before(Call::kRename, 1, [&] {
    OtherRunLock second;
    held_at_rename = !second.Lock();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(held_at_rename);
  EXPECT_FALSE(Saw(kWaiting));
  EXPECT_TRUE(other_.Lock()) << "given up with the lock";
}

// A descriptor of the test's own, open until the end of the row, as the
// program of another user keeps one.
class HeldFd {
 public:
  explicit HeldFd(int fd = -1) : fd_(fd) {}
  ~HeldFd() {
    if (fd_ >= 0) close(fd_);
  }
  HeldFd(HeldFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HeldFd& operator=(HeldFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }

 private:
  int fd_;
};

// A plain lock file made by `owner` with `mode`, and locked by it.
HeldFd HeldLockFile(uid_t owner, mode_t mode) {
  const int fd = open("kestro.lck", O_RDONLY | O_CREAT | O_EXCL, mode);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(fchown(fd, owner, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(fchmod(fd, mode), 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  return HeldFd(fd);
}

struct Planted {
  const char* what;
  // Makes kestro.lck, in the directory of a board that `elsewhere` is
  // outside of; what it keeps open stays open for the run.
  std::function<HeldFd()> plant;
  // What must hold afterwards besides a trimmed log and no lock file left.
  std::function<void(const ScratchDir&)> check;
};

const std::string kSecret = "only root may read this\n";

// Whatever another user leaves under the lock file's name (a file of
// theirs that they hold, one that others may open, a link, a FIFO) is not
// another run's lock: its name is removed, what it leads to is left as it
// is, and the run trims without waiting.
TEST_F(DirectoryLockTest, ALockFileNoRunCouldHaveMadeIsReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant another's file";
  const auto unchanged_secret = [](const ScratchDir& dir) {
    EXPECT_EQ(dir.Read("elsewhere/secret"), kSecret);
    struct stat status {};
    ASSERT_EQ(stat("elsewhere/secret", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_nlink, 1u);
  };
  const std::vector<Planted> rows = {
      {"another user's, held by them",
       [] { return HeldLockFile(test_support::kNobodyUid, 0600); },
       [](const ScratchDir&) {}},
      {"another user's that others may open, held",
       [] { return HeldLockFile(test_support::kNobodyUid, 0644); },
       [](const ScratchDir&) {}},
      {"root's, but others may open it and hold it",
       [] { return HeldLockFile(0, 0644); }, [](const ScratchDir&) {}},
      {"a link to a file outside the board",
       [] {
         EXPECT_EQ(symlink("elsewhere/secret", "kestro.lck"), 0);
         return HeldFd();
       },
       unchanged_secret},
      {"a link to a name outside the board that nothing has",
       [] {
         EXPECT_EQ(symlink("elsewhere/made", "kestro.lck"), 0);
         return HeldFd();
       },
       [](const ScratchDir&) { EXPECT_NE(access("elsewhere/made", F_OK), 0); }},
      {"a second name of a file outside the board",
       [] {
         EXPECT_EQ(link("elsewhere/secret", "kestro.lck"), 0);
         return HeldFd(open("kestro.lck", O_RDONLY));
       },
       unchanged_secret},
      {"a FIFO, which an open would wait on",
       [] {
         EXPECT_EQ(mkfifo("kestro.lck", 0600), 0);
         return HeldFd();
       },
       [](const ScratchDir&) {}},
  };
  for (const Planted& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", kLog);
    ASSERT_EQ(mkdir("elsewhere", 0700), 0);
    scratch.Write("elsewhere/secret", kSecret);
    ASSERT_EQ(chmod("elsewhere/secret", 0600), 0);
    RecordingScreen screen;
    const HeldFd planted = row.plant();
    EXPECT_EQ(RunIn(screen, faulty_), 0);
    EXPECT_EQ(std::count(screen.events.begin(), screen.events.end(), kWaiting),
              0);
    EXPECT_EQ(scratch.Read("ACTIVITY.001").find("banner"), std::string::npos);
    struct stat status {};
    EXPECT_NE(lstat("kestro.lck", &status), 0) << "removed with the lock";
    row.check(scratch);
  }
}

// The current directory and its log given to these users.
void GiveLogAndDirectory(uid_t log_owner, uid_t directory_owner) {
  EXPECT_EQ(chown("ACTIVITY.001", log_owner, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(chown(".", directory_owner, static_cast<gid_t>(-1)), 0);
}

struct Owned {
  const char* what;
  uid_t lock_file_owner;
  uid_t log_owner;
  uid_t directory_owner;
  bool honoured;
};

// A lock file of a user whose run may trim here is another run's lock: it
// is waited for. Anyone else's is not.
TEST_F(DirectoryLockTest, ALockFileIsHonouredWhenItsOwnerMayTrimHere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files away";
  constexpr uid_t kRoot = 0;
  constexpr uid_t kOther = test_support::kNobodyUid;
  const std::vector<Owned> rows = {
      {"root's", kRoot, kRoot, kRoot, true},
      {"the log owner's", kOther, kOther, kRoot, true},
      {"the directory owner's", kOther, kRoot, kOther, true},
      {"a user who owns neither", kOther, kRoot, kRoot, false},
  };
  for (const Owned& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", kLog);
    GiveLogAndDirectory(row.log_owner, row.directory_owner);
    const HeldFd held = HeldLockFile(row.lock_file_owner, 0600);
    RecordingScreen screen;
    EXPECT_EQ(RunIn(screen, faulty_), row.honoured ? 1 : 0);
    EXPECT_EQ(std::count(screen.events.begin(), screen.events.end(), kWaiting),
              row.honoured ? 1 : 0);
    EXPECT_EQ(scratch.Read("ACTIVITY.001") == kLog, row.honoured);
  }
}

// The calls of a file system without modes (FAT): the lock file's mode
// stays what the mount gives every file, all may open it, and a change of
// it is refused.
class WithoutModes final : public test_support::ForwardingSyscalls {
 public:
  WithoutModes() : ForwardingSyscalls(real_) {}
  int Open(const char* path, int flags, mode_t mode) override {
    const int fd = ForwardingSyscalls::Open(path, flags, mode);
    if (fd >= 0 && std::string_view(path) == kLockFileName) {
      ForwardingSyscalls::Fchmod(fd, 0755);
      lock_fd_ = fd;
    }
    return fd;
  }
  int Fchmod(int fd, mode_t mode) override {
    if (fd != lock_fd_) return ForwardingSyscalls::Fchmod(fd, mode);
    errno = EPERM;
    return -1;
  }

 private:
  PosixSyscalls real_;
  int lock_fd_ = -1;
};

struct ModeLess {
  const char* what;
  bool held_lock_file;
  int result;
};

// Where the lock file cannot be kept from others, a trusted owner's lock
// file is another run's lock all the same, and a run makes its own.
TEST_F(DirectoryLockTest, WhereModesCannotBeSetTheLockStillWorks) {
  const std::vector<ModeLess> rows = {
      {"another run's lock file, open to all", true, 1},
      {"a lock file of the run's own", false, 0},
  };
  for (const ModeLess& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", kLog);
    const HeldFd held = row.held_lock_file ? HeldLockFile(0, 0755) : HeldFd();
    WithoutModes without_modes;
    RecordingScreen screen;
    EXPECT_EQ(RunIn(screen, without_modes), row.result);
    if (row.result == 1) {
      ASSERT_TRUE(stop_.has_value());
      EXPECT_EQ(
          stop_->message,
          "ERROR!  Another Kestro run holds this directory.  Program Halted!");
      EXPECT_EQ(scratch.Read("ACTIVITY.001"), kLog);
      EXPECT_TRUE(scratch.Exists("kestro.lck"));
    } else {
      EXPECT_EQ(scratch.Read("ACTIVITY.001").find("banner"), std::string::npos);
    }
  }
}

struct GivenTo {
  const char* what;
  std::vector<uid_t> log_owners;
  uid_t expected;
};

// Under --all the logs of a board share their owner, whose runs trim them;
// where they do not, no one owner's runs can open every lock file, and the
// directory's owner gets it.
TEST(LockOwnersTest, ANewLockFileGoesToTheLogsOwnerWhereTheyHaveOne) {
  const std::vector<GivenTo> rows = {
      {"no log there", {}, 5},
      {"one log", {7}, 7},
      {"a board's logs of one owner", {7, 7, 7}, 7},
      {"logs of two owners", {7, 8, 7}, 5},
  };
  for (const GivenTo& row : rows) {
    SCOPED_TRACE(row.what);
    const LockOwners owners{0, 5, row.log_owners};
    EXPECT_EQ(owners.NewFileOwner(), row.expected);
  }
}

struct NewOwner {
  const char* what;
  uid_t log_owner;
  uid_t directory_owner;
  uid_t lock_file_owner;
};

// A run as root gives the lock file it makes to the user whose runs must
// be able to open it (the log's owner, or else the directory's), with no
// right for anyone else; it goes when the lock is given up.
TEST_F(DirectoryLockTest, ANewLockFileIsTheBoardUsersAndOnlyTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files away";
  constexpr uid_t kOther = test_support::kNobodyUid;
  const std::vector<NewOwner> rows = {
      {"root's log in root's directory", 0, 0, 0},
      {"the board user's log in root's directory", kOther, 0, kOther},
      {"root's log in the board user's directory", 0, kOther, 0},
      {"the board user's log in their directory", kOther, kOther, kOther},
  };
  for (const NewOwner& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", kLog);
    GiveLogAndDirectory(row.log_owner, row.directory_owner);
    PosixSyscalls posix;
    FaultySyscalls faulty(posix);
    std::optional<struct stat> while_held;
    faulty.Before(Call::kRename, 1, [&] {
      struct stat status {};
      if (lstat("kestro.lck", &status) == 0) while_held = status;
    });
    RecordingScreen screen;
    EXPECT_EQ(RunIn(screen, faulty), 0);
    ASSERT_TRUE(while_held.has_value());
    EXPECT_TRUE(S_ISREG(while_held->st_mode));
    EXPECT_EQ(while_held->st_mode & 07777, 0600u);
    EXPECT_EQ(while_held->st_uid, row.lock_file_owner);
    EXPECT_FALSE(scratch.Exists("kestro.lck"));
  }
}

// The lock is the file the name holds once it is locked: a run that
// locked a file that another run had just removed, or that was swapped
// under it, looks again, and here finds the other run's lock.
TEST_F(DirectoryLockTest, ALockOnAFileNoLongerNamedIsNotTheLock) {
  const HeldFd left = HeldFd(open("kestro.lck", O_RDONLY | O_CREAT, 0600));
  faulty_.Before(Call::kFlock, 1, [&] {
    ASSERT_TRUE(other_.Lock("kestro.new"));
    ASSERT_EQ(rename("kestro.new", "kestro.lck"), 0);
  });
  EXPECT_EQ(Run(), 1);
  ASSERT_TRUE(stop_.has_value());
  EXPECT_EQ(
      stop_->message,
      "ERROR!  Another Kestro run holds this directory.  Program Halted!");
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), kLog);
}

// Two runs find a planted lock file at once: the one that removed it first
// has made and locked its own by the time the other would remove the name.
// That one looks again, and waits for the first.
TEST_F(DirectoryLockTest, APlantedLockFileReplacedMeanwhileIsLeftToItsRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant another's file";
  const HeldFd planted = HeldLockFile(test_support::kNobodyUid, 0600);
  // The log's owner, the planted file, then the look just before removing.
  faulty_.Before(Call::kLstat, 3, [&] {
    ASSERT_EQ(unlink("kestro.lck"), 0);
    ASSERT_TRUE(other_.Lock());
  });
  EXPECT_EQ(Run(), 1);
  ASSERT_TRUE(stop_.has_value());
  EXPECT_EQ(
      stop_->message,
      "ERROR!  Another Kestro run holds this directory.  Program Halted!");
  struct stat status {};
  ASSERT_EQ(lstat("kestro.lck", &status), 0) << "the first run's lock file";
  EXPECT_EQ(status.st_uid, 0u);
}

// A directory under the lock file's name cannot be removed by name: the run
// stops with the reason, before it touches the log.
TEST_F(DirectoryLockTest, ADirectoryUnderTheLockFilesNameStopsTheRun) {
  ASSERT_EQ(mkdir("kestro.lck", 0700), 0);
  EXPECT_EQ(Run(), 1);
  ASSERT_TRUE(stop_.has_value());
  EXPECT_EQ(stop_->message, "ERROR!  Locking this directory.  Program Halted!");
  EXPECT_EQ(stop_->reason, "Is a directory");
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), kLog);
}

// The new log takes the old one's place while no signal can end the run
// between the steps.
TEST_F(DirectoryLockTest, ReplacementHappensWhileSignalsAreHeld) {
  EXPECT_EQ(Run(), 0);
  const std::vector<Call>& trace = faulty_.trace();
  const auto rename = std::find(trace.begin(), trace.end(), Call::kRename);
  ASSERT_NE(rename, trace.end());
  // The hold in force at the rename: the last one taken before it.
  const auto hold = std::find(std::make_reverse_iterator(rename), trace.rend(),
                              Call::kHoldSignals);
  ASSERT_NE(hold, trace.rend());
  EXPECT_EQ(std::find(hold.base(), rename, Call::kReleaseSignals), rename);
  const auto release = std::find(rename, trace.end(), Call::kReleaseSignals);
  EXPECT_LT(std::find(rename, trace.end(), Call::kSyncCurrentDirectory),
            release);
  EXPECT_EQ(faulty_.Count(Call::kHoldSignals),
            faulty_.Count(Call::kReleaseSignals));
}

// A board node appends at every moment of the replacement: to the old file
// before the rename, to the new one after it. Each line is in the new log
// once, in order.
TEST_F(DirectoryLockTest, LinesAppendedAroundTheRenameAreKept) {
  const auto append = [](const char* text) {
    return [text] {
      std::ofstream out("ACTIVITY.001", std::ios::binary | std::ios::app);
      out << text;
    };
  };
  AtTheReplacementsHold(faulty_, append("before the hold\r\n"));
  faulty_.Before(Call::kRename, 1, append("just before the rename\r\n"));
  faulty_.Before(Call::kSyncCurrentDirectory, 1,
                 append("after the rename\r\n"));
  EXPECT_EQ(Run(), 0);
  const std::string log = scratch_.Read("ACTIVITY.001");
  EXPECT_TRUE(
      log.ends_with("-------------------------\r\nbefore the hold\r\n"
                    "just before the rename\r\nafter the rename\r\n"))
      << log;
}

// A node that found the old log by its name just before the rename writes
// its line a moment after the first look at the old file: the line is
// still copied, behind what the new log holds by then.
TEST_F(DirectoryLockTest, ALineWrittenLateToTheOldFileIsKept) {
  int old_file = -1;
  faulty_.Before(Call::kRename, 1,
                 [&] { old_file = open("ACTIVITY.001", O_WRONLY | O_APPEND); });
  int looks_after_rename = 0;
  faulty_.Before(Call::kFstat, test_support::FaultySyscalls::kEveryCall, [&] {
    if (old_file < 0 || ++looks_after_rename != 3) return;
    const std::string late = "written late\r\n";
    EXPECT_EQ(write(old_file, late.data(), late.size()),
              static_cast<ssize_t>(late.size()));
    close(old_file);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(scratch_.Read("ACTIVITY.001").ends_with("written late\r\n"));
}

// Whether an open of the log by name would get in now, as a DOS program in
// an emulator opens it, to write at the size it finds; the open does not
// wait, so that the test does not.
std::string OpenerOfTheLog() {
  const int fd = open("ACTIVITY.001", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EWOULDBLOCK ? "kept out" : std::strerror(errno);
  close(fd);
  return "let in";
}

// A DOS program opened the old log by name just before the rename and
// writes its line there right after it, at the size it took; then it opens
// the log by name again. While a lease can be had, that open waits until
// the late line is in the new log, and while a process that opened the old
// log in that instant is followed; where none is granted, the run trims
// all the same, and the opener is not kept out.
TEST_F(DirectoryLockTest, OthersOpenTheNewLogOnlyOnceTheLateLinesAreIn) {
  const auto nothing = [](FaultySyscalls&, int&) {};
  const struct {
    const char* what;
    std::function<void(FaultySyscalls&, int&)> before_hold;
    bool holder_after_rename;
    std::vector<std::string> openers;
  } rows[] = {
      {"lease granted",
       nothing,
       false,
       {"kept out", "let in, late line there"}},
      {"lease granted, a holder followed",
       nothing,
       true,
       {"kept out", "kept out while the holder is followed",
        "let in, late line there"}},
      {"the file system grants none",
       [](FaultySyscalls& faulty, int&) {
         faulty.FailFrom(Call::kFcntl, faulty.Count(Call::kFcntl) + 1, EINVAL);
       },
       false,
       {"let in", "let in, late line there"}},
      {"another program has the new file open",
       [](FaultySyscalls&, int& other) {
         other = open("ACTIVITY.$$$", O_WRONLY | O_CLOEXEC);
       },
       false,
       {"let in", "let in, late line there"}},
  };
  const std::string late = "written late at the size it took\r\n";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", kLog);
    PosixSyscalls posix;
    FaultySyscalls faulty(posix);
    int other = -1;
    int old_file = -1;
    bool renamed = false;
    bool closing = false;
    std::vector<std::string> openers;
    AtTheReplacementsHold(faulty, [&] { row.before_hold(faulty, other); });
    faulty.Before(Call::kRename, 1, [&] {
      old_file = open("ACTIVITY.001", O_RDWR | O_CLOEXEC);
      renamed = true;
    });
    // Seen at the first look after the rename, gone at the third.
    int looks_after = 0;
    holders_.answer = [&](int) {
      if (!row.holder_after_rename || !renamed) return HolderScan{};
      if (++looks_after == 2) {
        openers.push_back(OpenerOfTheLog() + " while the holder is followed");
      }
      return looks_after < 3 ? HolderScan{{LogHolder{4242, "dosemu"}}, {}}
                             : HolderScan{};
    };
    faulty.Before(Call::kFstat, FaultySyscalls::kEveryCall, [&] {
      if (old_file < 0) return;
      const off_t size = lseek(old_file, 0, SEEK_END);
      EXPECT_EQ(pwrite(old_file, late.data(), late.size(), size),
                static_cast<ssize_t>(late.size()));
      close(old_file);
      old_file = -1;
      openers.push_back(OpenerOfTheLog());
    });
    // The new log's sync as it is closed, the rename long done.
    faulty.Before(Call::kFsync, FaultySyscalls::kEveryCall, [&] {
      if (!renamed || closing) return;
      closing = true;
      std::ifstream in("ACTIVITY.001", std::ios::binary);
      const std::string log(std::istreambuf_iterator<char>(in), {});
      openers.push_back(OpenerOfTheLog() +
                        (log.ends_with(late) ? ", late line there" : ""));
    });
    TrimStages(screen_, faulty);
    if (other >= 0) close(other);
    EXPECT_EQ(openers, row.openers);
    const std::string log = scratch.Read("ACTIVITY.001");
    EXPECT_EQ(log.find("banner"), std::string::npos) << "trimmed";
    EXPECT_TRUE(log.ends_with("-------------------------\r\n" + late)) << log;
  }
}

}  // namespace
}  // namespace kestro
