// The directory's lock between real processes of different users: what
// another local user can do to it (lock the directory, plant, link or hold
// a lock file) keeps no run from trimming, and two runs, as root or as the
// log's owner, still take turns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/generated_log.h"
#include "support/holding_process.h"
#include "support/other_user.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/stop_line.h"
#include "support/wait_until.h"

namespace kestro {
namespace {

using test_support::BecomeUser;
using test_support::BinaryProcess;
using test_support::BinaryResult;
using test_support::GeneratedLog;
using test_support::kNobodyGid;
using test_support::kNobodyUid;
using test_support::Nobody;
using test_support::ScratchDir;
using test_support::UserIdentity;
using test_support::WaitUntil;

const GeneratedLog& Log() {
  static const GeneratedLog log(60, 2);
  return log;
}
constexpr int kKeepDays = 30;

// The board's group, of which nobody is a member here: a user who may
// write the directory but whose runs may not trim.
constexpr gid_t kBoardGroup = 100;
UserIdentity GroupMember() { return {kNobodyUid, kNobodyGid, {kBoardGroup}}; }

// A process of another user that does `take` (0, or the errno of what
// failed) and then keeps what it holds until the object ends.
class HeldAsUser {
 public:
  HeldAsUser(const UserIdentity& user, const std::function<int()>& take) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const unsigned char result =
          BecomeUser(user) ? static_cast<unsigned char>(take()) : 255;
      [[maybe_unused]] const ssize_t told = write(ready[1], &result, 1);
      if (result == 0) pause();
      _exit(result);
    }
    close(ready[1]);
    unsigned char result = 254;
    if (pid_ < 0 || read(ready[0], &result, 1) != 1) result = 254;
    close(ready[0]);
    result_ = result;
  }
  ~HeldAsUser() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  HeldAsUser(const HeldAsUser&) = delete;
  HeldAsUser& operator=(const HeldAsUser&) = delete;

  // 0 once it holds what it took.
  int result() const { return result_; }

 private:
  pid_t pid_ = -1;
  int result_ = 254;
};

// Opens `name` as `flags` and locks it with `operation`; kept open.
std::function<int()> Locks(const char* name, int flags, int operation) {
  return [=] {
    const int fd = open(name, flags | O_CLOEXEC);
    if (fd < 0) return errno;
    return flock(fd, operation | LOCK_NB) == 0 ? 0 : errno;
  };
}

bool NobodyCanRunTheProgram() {
  return test_support::AsUser(Nobody(), [] {
           return access(KESTRO_BINARY, X_OK) == 0 ? 0 : errno;
         }) == 0;
}

void ExpectTrimmed(const ScratchDir& dir, const BinaryResult& result) {
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.Read("ACTIVITY.001"), Log().Trimmed(kKeepDays));
  EXPECT_FALSE(dir.Exists("kestro.lck")) << "the lock file is left";
}

const std::vector<std::string> kTrim = {"/D30", "/L1", "--wait=2"};

struct ReaderLock {
  const char* what;
  std::function<int()> take;
};

// A user who may only read the directory can lock it, and open whatever
// lock file others may read: neither keeps a run from trimming.
TEST(LockAcrossUsersTest, AReaderOfTheDirectoryCannotHoldTheLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  const std::vector<ReaderLock> rows = {
      {"a shared lock on the directory",
       Locks(".", O_RDONLY | O_DIRECTORY, LOCK_SH)},
      {"an exclusive lock on the directory",
       Locks(".", O_RDONLY | O_DIRECTORY, LOCK_EX)},
      {"a lock on a lock file that others may read",
       Locks("kestro.lck", O_RDONLY, LOCK_EX)},
  };
  for (const ReaderLock& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    ASSERT_EQ(chmod(".", 0755), 0);
    dir.Write("ACTIVITY.001", Log().text());
    // Left by hand, or by a run under a umask that let others read it.
    dir.Write("kestro.lck", "");
    ASSERT_EQ(chmod("kestro.lck", 0644), 0);
    const HeldAsUser reader(Nobody(), row.take);
    ASSERT_EQ(reader.result(), 0) << strerror(reader.result());
    ExpectTrimmed(dir, test_support::RunBinary(KESTRO_BINARY, kTrim));
  }
}

struct Plant {
  const char* what;
  // Done as a member of the board's group, in the board's directory.
  std::function<int()> plant;
};

int MakeAndHold(mode_t mode) {
  const int fd = open("kestro.lck", O_RDONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) return errno;
  if (fchmod(fd, mode) != 0) return errno;
  return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

// A member of the board's group may write the directory: what they put
// under the lock file's name is not a lock of a run that may trim. The run
// removes the name, whether the directory is sticky or not, trims, and
// writes nothing through it: a root-only file that it leads to stays as it
// was, and a name it leads to is not made.
TEST(LockAcrossUsersTest, ALockFileAGroupMemberPlantsIsReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  const std::vector<Plant> rows = {
      {"their own file, held", [] { return MakeAndHold(0600); }},
      {"their own file that all may read, held",
       [] { return MakeAndHold(0644); }},
      {"a link to a root-only file",
       [] { return symlink("private/secret", "kestro.lck") ? errno : 0; }},
      {"a link to a name in a root-only directory",
       [] { return symlink("private/made", "kestro.lck") ? errno : 0; }},
      {"a second name of the log",
       [] { return link("ACTIVITY.001", "kestro.lck") ? errno : 0; }},
      {"a FIFO", [] { return mkfifo("kestro.lck", 0666) ? errno : 0; }},
  };
  for (const mode_t directory_mode : {02775, 03775}) {
    for (const Plant& row : rows) {
      SCOPED_TRACE(std::string(row.what) +
                   (directory_mode & S_ISVTX ? ", sticky" : ""));
      ScratchDir dir;
      ASSERT_EQ(chown(".", 0, kBoardGroup), 0);
      ASSERT_EQ(chmod(".", directory_mode), 0);
      dir.Write("ACTIVITY.001", Log().text());
      ASSERT_EQ(chown("ACTIVITY.001", 0, kBoardGroup), 0);
      ASSERT_EQ(chmod("ACTIVITY.001", 0660), 0);
      ASSERT_EQ(mkdir("private", 0700), 0);
      dir.Write("private/secret", "root's\n");
      ASSERT_EQ(chmod("private/secret", 0600), 0);
      const HeldAsUser member(GroupMember(), row.plant);
      ASSERT_EQ(member.result(), 0) << strerror(member.result());
      ExpectTrimmed(dir, test_support::RunBinary(KESTRO_BINARY, kTrim));
      EXPECT_EQ(dir.Read("private/secret"), "root's\n");
      struct stat secret {};
      ASSERT_EQ(stat("private/secret", &secret), 0);
      EXPECT_EQ(secret.st_mode & 07777, 0600u);
      EXPECT_EQ(secret.st_uid, 0u);
      EXPECT_FALSE(dir.Exists("private/made"));
      EXPECT_EQ(dir.List(),
                (std::vector<std::string>{"ACTIVITY.001", "private"}));
    }
  }
}

struct Turns {
  const char* what;
  std::optional<UserIdentity> first;
  std::optional<UserIdentity> second;
};

// Two runs in one directory, as root or as the log's owner (who may write
// the directory through its group), in either order: while the first holds
// the lock (kept waiting by a node that holds the log open), the second
// waits its bound and stops with nothing touched; the first then trims.
TEST(LockAcrossUsersTest, TwoRunsOfUsersWhoMayTrimTakeTurns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  if (!NobodyCanRunTheProgram()) GTEST_SKIP() << "nobody cannot run it";
  const UserIdentity owner = GroupMember();
  const std::vector<Turns> rows = {
      {"root, then root", std::nullopt, std::nullopt},
      {"root, then the log's owner", std::nullopt, owner},
      {"the log's owner, then root", owner, std::nullopt},
  };
  const auto as = [](const std::optional<UserIdentity>& user) {
    return [user] { return !user || BecomeUser(*user); };
  };
  for (const Turns& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    ASSERT_EQ(chown(".", 0, kBoardGroup), 0);
    ASSERT_EQ(chmod(".", 02775), 0);
    dir.Write("ACTIVITY.001", Log().text());
    ASSERT_EQ(chown("ACTIVITY.001", kNobodyUid, kBoardGroup), 0);
    // A node of the owner's, which either run can see holding the log.
    auto node = std::make_unique<HeldAsUser>(owner, [] {
      // Its descriptors are seen in /proc only by root, after the change of
      // user, unless it says otherwise, as a program that runs anew would.
      prctl(PR_SET_DUMPABLE, 1);
      return open("ACTIVITY.001", O_WRONLY | O_APPEND) < 0 ? errno : 0;
    });
    ASSERT_EQ(node->result(), 0);
    BinaryProcess first(KESTRO_BINARY, {"/D30", "/L1", "--wait=120"},
                        as(row.first));
    ASSERT_TRUE(WaitUntil([&] {
      return first.ErrSoFar().starts_with("Waiting for PID");
    })) << first.ErrSoFar();
    const BinaryResult second = test_support::RunBinary(
        KESTRO_BINARY, {"/D30", "/L1", "--wait=1"}, as(row.second));
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err,
              "Waiting for another Kestro run in this directory.\n" +
                  test_support::StopLine(dir.path(),
                                         "ERROR!  Another Kestro run holds "
                                         "this directory.  Program Halted!",
                                         "gave up after waiting 1 second"));
    EXPECT_TRUE(dir.Exists("ACTIVITY.$$$")) << "the first run's, untouched";
    node.reset();
    const BinaryResult done = first.Wait();
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(dir.Read("ACTIVITY.001"), Log().Trimmed(kKeepDays));
    EXPECT_FALSE(dir.Exists("kestro.lck"));
  }
}

// A run as root that is killed while it holds the lock leaves the lock
// file, made for the log's owner: the owner's next run takes it over and
// trims, instead of waiting for a lock that nobody holds.
TEST(LockAcrossUsersTest, ALockFileAKilledRunLeftIsTakenOverByTheLogsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  if (!NobodyCanRunTheProgram()) GTEST_SKIP() << "nobody cannot run it";
  const UserIdentity owner = GroupMember();
  ScratchDir dir;
  ASSERT_EQ(chown(".", 0, kBoardGroup), 0);
  ASSERT_EQ(chmod(".", 02775), 0);
  dir.Write("ACTIVITY.001", Log().text());
  ASSERT_EQ(chown("ACTIVITY.001", kNobodyUid, kBoardGroup), 0);
  {
    test_support::HoldingProcess::Options holding;
    holding.path = "ACTIVITY.001";
    test_support::HoldingProcess node(holding);
    ASSERT_TRUE(node.WaitUntilOpen());
    BinaryProcess killed(KESTRO_BINARY, {"/D30", "/L1", "--wait=120"});
    ASSERT_TRUE(WaitUntil([&] {
      return killed.ErrSoFar().starts_with("Waiting for PID");
    })) << killed.ErrSoFar();
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Wait().signal, SIGKILL);
  }
  struct stat left {};
  ASSERT_EQ(lstat("kestro.lck", &left), 0);
  EXPECT_EQ(left.st_uid, kNobodyUid);
  // What the kill left of the new log is not the lock's concern here.
  ASSERT_EQ(unlink("ACTIVITY.$$$"), 0);
  const BinaryResult result = test_support::RunBinary(
      KESTRO_BINARY, kTrim, [&] { return BecomeUser(owner); });
  ExpectTrimmed(dir, result);
}

}  // namespace
}  // namespace kestro
