// The real program with --archive where others share the board's
// directory: another user's file, link or leftover, another board's
// archive, another program that appends to it, and signals at every step
// can neither make a root run leak or write what it must not nor leave the
// archive other than the run found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/gunzip.h"
#include "support/holding_process.h"
#include "support/local_dates.h"
#include "support/other_user.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/stop_line.h"
#include "support/traced_run.h"
#include "support/wait_until.h"

namespace kestro {
namespace {

using test_support::AsUser;
using test_support::BecomeUser;
using test_support::BinaryProcess;
using test_support::BinaryResult;
using test_support::DateText;
using test_support::Gunzip;
using test_support::GzipMember;
using test_support::HoldingProcess;
using test_support::Nobody;
using test_support::NoLeakCheckUnderTrace;
using test_support::RunBinary;
using test_support::RunWithSignalAtCall;
using test_support::ScratchDir;
using test_support::StopLine;
using test_support::UserIdentity;

const std::string kRule(79, '-');
// The board's user, whom the logs belong to.
const UserIdentity kBoardUser{1234, 5678, {}};

const std::string kNotOwn =
    "ERROR!  The archive of ACTIVITY.001 is not the log's own.  Program "
    "Halted!";
const std::string kOpening =
    "ERROR!  Opening the archive of ACTIVITY.001.  Program Halted!";

std::string ArchiveName() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::snprintf(name, sizeof name, "ACTIVITY.001-%04d-%02d.gz",
                local.tm_year + 1900, local.tm_mon + 1);
  return name;
}

// Sixty days, one session a day, the newest today: /D30 drops 30.
std::string SixtyDays(const std::string& caller = "CALLER") {
  std::string log = "Activity log of the board\r\n";
  for (int days_ago = 59; days_ago >= 0; --days_ago) {
    log += caller + " from TOWN at 2400 bps on " + DateText(days_ago) +
           "\r\n  Read a message\r\n" + kRule + "\r\n";
  }
  return log;
}

// What /D30 drops of SixtyDays: everything up to the session of 29 days
// ago (the board's first line too).
std::string DroppedBySixtyDays(const std::string& caller = "CALLER") {
  const std::string log = SixtyDays(caller);
  return log.substr(
      0, log.find(caller + " from TOWN at 2400 bps on " + DateText(29)));
}

std::string Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<std::string> kArchivedTrim = {"--archive", "/D30", "/L1"};

BinaryResult Kestro(const std::vector<std::string>& arguments,
                    const std::function<bool()>& prepare = {}) {
  return RunBinary(KESTRO_BINARY, arguments, prepare);
}

std::function<bool()> As(const UserIdentity& user) {
  return [user] { return BecomeUser(user); };
}

// Whether `user` can run the binary from where the build put it: a
// checkout under a directory only root may enter cannot be run as anyone
// else.
bool CanRunTheBinary(const UserIdentity& user) {
  return AsUser(user, [] {
           return access(KESTRO_BINARY, X_OK) == 0 ? 0 : errno;
         }) == 0;
}

bool Root() { return geteuid() == 0; }

#define SKIP_UNLESS_ROOT()                                           \
  if (!Root()) {                                                     \
    GTEST_SKIP() << "needs root, to act as the board's other users"; \
  }

// A root-only log, and an archive that someone else made before the run:
// the run stops before it writes a byte, the archive and the log as they
// were, so that nobody reads with zcat what only root may read.
TEST(ArchiveTrustTest, AnArchiveThatIsNotTheLogsOwnIsRefused) {
  SKIP_UNLESS_ROOT();
  const std::string earlier = GzipMember("an earlier night\r\n");
  const struct {
    const char* label;
    std::string bytes;
    uid_t owner;
    gid_t group;
    mode_t mode;
    mode_t log_mode;
    bool acl;  // the archive's access list lets nobody read it
    std::string reason;
  } cases[] = {
      {"another user's empty file", "", test_support::kNobodyUid,
       test_support::kNobodyGid, 0644, 0600, false,
       "it belongs to nobody, the log to root"},
      {"another user's archive", earlier, test_support::kNobodyUid, 0, 0600,
       0600, false, "it belongs to nobody, the log to root"},
      {"root's, readable by all", earlier, 0, 0, 0644, 0600, false,
       "mode 0644 (group root) grants more than the log's 0600 (group root)"},
      {"root's, another group may read", earlier, 0, test_support::kNobodyGid,
       0640, 0640, false,
       "mode 0640 (group nogroup) grants more than the log's 0640 (group "
       "root)"},
      {"root's, an access list for another user", earlier, 0, 0, 0600, 0640,
       true, "its access control list is not the log's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", SixtyDays());
    ASSERT_EQ(chmod("ACTIVITY.001", c.log_mode), 0);
    scratch.Write(ArchiveName(), c.bytes);
    ASSERT_EQ(chown(ArchiveName().c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(ArchiveName().c_str(), c.mode), 0);
    if (c.acl) {
      if (std::system(("setfacl -m u:nobody:r " + ArchiveName()).c_str()) !=
          0) {
        std::printf("skipped: no access lists here\n");
        continue;
      }
    }
    const BinaryResult result = Kestro(kArchivedTrim);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              StopLine(".", kNotOwn, ArchiveName() + ": " + c.reason));
    EXPECT_EQ(Read(ArchiveName()), c.bytes);
    EXPECT_EQ(Read("ACTIVITY.001"), SixtyDays());
    EXPECT_EQ(scratch.List(),
              (std::vector<std::string>{"ACTIVITY.001", ArchiveName(),
                                        "kestro.err"}));
  }
}

// `--archive=old`, where `old` is a symbolic link. One that another user
// planted in the board's directory, which the board's group may write, is
// not followed, whoever owns the log; one that root or the log's owner set
// is, but as root the archive is made with the log's owner's rights, so
// never where they could not make it.
TEST(ArchiveTrustTest, ALinkInTheArchivePathIsFollowedOnlyForItsOwner) {
  SKIP_UNLESS_ROOT();
  const struct {
    const char* label;
    std::optional<UserIdentity> log_owner;  // none: root
    std::optional<UserIdentity> link_owner;
    bool target_owners;  // the target directory is the log's owner's
    std::string reason;  // empty: archived there
  } cases[] = {
      {"planted by another user, root's log", std::nullopt, Nobody(), false,
       "old: the link old belongs to nobody, who does not own the log"},
      {"planted by another user, the board's log", kBoardUser, Nobody(), true,
       "old: the link old belongs to nobody, who does not own the log"},
      {"root's, root's log", std::nullopt, std::nullopt, false, ""},
      {"the owner's, the board's log", kBoardUser, kBoardUser, true, ""},
      {"root's, to where the log's owner may not write", kBoardUser,
       std::nullopt, false, "old: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    // A board directory that others may write, as a group may.
    ASSERT_EQ(chmod(scratch.path().c_str(), 01777), 0);
    ASSERT_EQ(mkdir("target", 0700), 0);
    if (c.target_owners) {
      ASSERT_EQ(chown("target", c.log_owner->uid, c.log_owner->gid), 0);
    }
    scratch.Write("ACTIVITY.001", SixtyDays());
    ASSERT_EQ(chmod("ACTIVITY.001", 0600), 0);
    if (c.log_owner) {
      ASSERT_EQ(chown("ACTIVITY.001", c.log_owner->uid, c.log_owner->gid), 0);
    }
    const std::string target = (scratch.path() / "target").string();
    if (c.link_owner) {
      ASSERT_EQ(AsUser(*c.link_owner,
                       [&] {
                         return symlink(target.c_str(), "old") == 0 ? 0 : errno;
                       }),
                0);
    } else {
      ASSERT_EQ(symlink(target.c_str(), "old"), 0);
    }
    const BinaryResult result = Kestro({"--archive=old", "/D30", "/L1"});
    if (c.reason.empty()) {
      ASSERT_EQ(result.exit_code, 0) << result.err;
      const auto archived = Gunzip(Read("target/" + ArchiveName()));
      ASSERT_TRUE(archived.has_value());
      EXPECT_EQ(archived->bytes, DroppedBySixtyDays());
      struct stat status;
      ASSERT_EQ(stat(("target/" + ArchiveName()).c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, c.log_owner ? c.log_owner->uid : 0);
      continue;
    }
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, StopLine(".", kOpening, c.reason));
    EXPECT_TRUE(std::filesystem::is_empty("target"));
    EXPECT_EQ(Read("ACTIVITY.001"), SixtyDays());
    EXPECT_FALSE(scratch.Exists("ACTIVITY.$$$"));
  }
}

// Every system call of the main thread from the first look at
// ACTIVITY.$$$ to the rename that puts the new log in place, by kind, and
// how many of that kind come before: a trace of a whole run.
struct Window {
  std::map<std::string, int> before;
  std::map<std::string, int> inside;
};

Window TraceWindow(const std::vector<std::string>& arguments) {
  std::vector<std::string> traced = {"-o", "window.trace", KESTRO_BINARY};
  traced.insert(traced.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(
      RunBinary("/usr/bin/strace", traced, NoLeakCheckUnderTrace).exit_code, 0);
  std::ifstream trace("window.trace");
  Window window;
  std::vector<std::string> inside;
  for (std::string line; std::getline(trace, line);) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || paren == 0) continue;
    const std::string name = line.substr(0, paren);
    if (name.find_first_of(" +-<") != std::string::npos) continue;
    if (inside.empty() && line.find("ACTIVITY.$$$") == std::string::npos) {
      ++window.before[name];
      continue;
    }
    if (name == "rename") break;
    inside.push_back(line);
  }
  // From the hold before the rename on, signals wait until the new log is
  // in place: the window ends there.
  while (!inside.empty() &&
         !inside.back().starts_with("rt_sigprocmask(SIG_BLOCK")) {
    inside.pop_back();
  }
  if (!inside.empty()) inside.pop_back();
  for (const std::string& line : inside) {
    ++window.inside[line.substr(0, line.find('('))];
  }
  std::filesystem::remove("window.trace");
  return window;
}

// SIGTERM at each system call from the moment the run first looks at
// ACTIVITY.$$$, through the archive's opening and its members, to the
// rename: the log, ACTIVITY.$$$ and the archive stay exactly as they were
// (a new archive gone again), and only then does the line say so.
TEST(ArchiveTrustTest, ASignalAtAnyCallBeforeTheRenameLeavesEverythingAsFound) {
  if (!std::filesystem::exists("/usr/bin/strace")) {
    GTEST_SKIP() << "strace is not installed";
  }
  const struct {
    const char* label;
    std::string earlier;  // the archive before the run; empty: none
  } cases[] = {
      {"a new archive", ""},
      {"an earlier night's archive", GzipMember("an earlier night\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    const auto prepare = [&] {
      scratch.Write("ACTIVITY.001", SixtyDays());
      std::filesystem::remove(ArchiveName());
      if (!c.earlier.empty()) scratch.Write(ArchiveName(), c.earlier);
    };
    prepare();
    const Window window = TraceWindow(kArchivedTrim);
    ASSERT_GT(window.inside.count("fsync"), 0u);
    int injected = 0;
    for (const auto& [name, count] : window.inside) {
      // How often the threads wait for each other varies from run to run.
      if (name == "futex") continue;
      const int first = window.before.count(name) ? window.before.at(name) : 0;
      for (int n = first + 1; n <= first + count; ++n) {
        SCOPED_TRACE(name + " " + std::to_string(n));
        prepare();
        const BinaryResult result =
            RunWithSignalAtCall(name, n, "TERM", kArchivedTrim);
        ++injected;
        EXPECT_EQ(result.signal, SIGTERM) << result.err;
        EXPECT_TRUE(
            result.err.ends_with(": interrupted; ACTIVITY.001 "
                                 "unchanged\n"))
            << result.err;
        EXPECT_EQ(Read("ACTIVITY.001"), SixtyDays());
        EXPECT_FALSE(scratch.Exists("ACTIVITY.$$$"));
        if (c.earlier.empty()) {
          EXPECT_FALSE(scratch.Exists(ArchiveName()));
        } else {
          EXPECT_EQ(Read(ArchiveName()), c.earlier);
        }
        if (HasFailure()) return;
      }
    }
    std::printf("%s: %d signals injected\n", c.label, injected);
  }
}

// A root run killed between making the archive and its first member leaves
// an empty file, which zcat calls broken and which, made by root, its
// owner's runs could not open. The next run, as root or as the log's
// owner, makes it the log's owner's with the log's mode and archives into
// it, or removes it when it drops nothing.
TEST(ArchiveTrustTest, AnEmptyArchiveThatAKillLeftIsRepairedByTheNextRun) {
  SKIP_UNLESS_ROOT();
  if (!CanRunTheBinary(kBoardUser)) {
    GTEST_SKIP() << "user " << kBoardUser.uid << " cannot run "
                 << KESTRO_BINARY;
  }
  const struct {
    const char* label;
    std::optional<UserIdentity> runner;  // none: root
    std::string days;
    bool drops;
  } cases[] = {
      {"as root", std::nullopt, "/D30", true},
      {"as the log's owner", kBoardUser, "/D30", true},
      {"as the log's owner, dropping nothing", kBoardUser, "/D90", false},
      {"as root, dropping nothing", std::nullopt, "/D90", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    ASSERT_EQ(chown(scratch.path().c_str(), kBoardUser.uid, kBoardUser.gid), 0);
    scratch.Write("ACTIVITY.001", SixtyDays());
    // A log that an earlier trim wrote: its first lines are the program's,
    // so /D90 drops nothing of it.
    ASSERT_EQ(Kestro({"/D90", "/L1"}).exit_code, 0);
    const std::string log = Read("ACTIVITY.001");
    ASSERT_EQ(chown("ACTIVITY.001", kBoardUser.uid, kBoardUser.gid), 0);
    ASSERT_EQ(chmod("ACTIVITY.001", 0640), 0);
    // Root's run killed right after it locked the new archive.
    const BinaryResult killed = RunBinary(
        "/usr/bin/strace", {"-o", "/dev/null", "-e", "trace=flock", "-e",
                            "inject=flock:signal=KILL:when=2", KESTRO_BINARY,
                            "--archive", "/D30", "/L1"});
    ASSERT_EQ(killed.signal, SIGKILL);
    ASSERT_EQ(std::filesystem::file_size(ArchiveName()), 0u);
    // What the run this was written against left: root's, mode 0600.
    ASSERT_EQ(chown(ArchiveName().c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(ArchiveName().c_str(), 0600), 0);
    std::filesystem::remove("ACTIVITY.$$$");
    const BinaryResult result =
        Kestro({"--archive", c.days, "/L1"},
               c.runner ? As(*c.runner) : std::function<bool()>{});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    if (!c.drops) {
      EXPECT_FALSE(scratch.Exists(ArchiveName()));
      EXPECT_EQ(Read("ACTIVITY.001"), log);
      continue;
    }
    const auto archived = Gunzip(Read(ArchiveName()));
    ASSERT_TRUE(archived.has_value());
    // Of the log that an earlier trim wrote: its sessions only.
    const std::size_t board = log.find("CALLER");
    EXPECT_EQ(archived->bytes,
              DroppedBySixtyDays().substr(SixtyDays().find("CALLER")));
    EXPECT_EQ(log.substr(board, archived->bytes.size()), archived->bytes);
    struct stat status;
    ASSERT_EQ(stat(ArchiveName().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kBoardUser.uid);
    EXPECT_EQ(status.st_gid, kBoardUser.gid);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
  }
}

// Another program appends gzip members to the archive (gzip >>) all
// through a run that archives a large log: every one of them reads
// afterwards, whole and once, and so does every line the run archived.
TEST(ArchiveTrustTest, AnotherProgramsAppendsDuringARunAllRead) {
  ScratchDir scratch;
  std::string log = "Activity log of the board\r\n";
  std::string dropped = log;
  const std::string padding(200, '.');
  for (int days_ago = 59; days_ago >= 0; --days_ago) {
    std::string day;
    const std::string date = DateText(days_ago);
    for (int k = 0; k < 2000; ++k) {
      day += "CALLER " + std::to_string(k) + " at 2400 bps on " + date +
             "\r\n" + padding + "\r\n" + kRule + "\r\n";
    }
    if (days_ago >= 30) dropped += day;
    log += day;
  }
  scratch.Write("ACTIVITY.001", log);
  scratch.Write(ArchiveName(), GzipMember("an earlier night\r\n"));
  const std::string appender =
      "for i in $(seq 1 150); do echo \"another program $i\" | gzip >> " +
      ArchiveName() + "; done";
  BinaryProcess appends("/bin/sh", {"-c", appender});
  // The other program is at work before the run begins.
  const std::uintmax_t earlier_size = std::filesystem::file_size(ArchiveName());
  ASSERT_TRUE(test_support::WaitUntil([&] {
    return std::filesystem::file_size(ArchiveName()) > earlier_size;
  }));
  const BinaryResult result = Kestro(kArchivedTrim);
  ASSERT_EQ(appends.Wait().exit_code, 0);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto archived = Gunzip(Read(ArchiveName()));
  ASSERT_TRUE(archived.has_value());
  // The other program's lines taken out, in the order they were appended.
  std::string ours;
  std::vector<std::string> theirs;
  const std::string_view all = archived->bytes;
  const std::string_view mark = "another program ";
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t next = std::min(all.find(mark, at), all.size());
    ours.append(all.substr(at, next - at));
    if (next == all.size()) break;
    const std::size_t end = all.find('\n', next);
    ASSERT_NE(end, std::string_view::npos);
    theirs.emplace_back(all.substr(next, end - next));
    at = end + 1;
  }
  ASSERT_EQ(theirs.size(), 150u);
  for (int i = 1; i <= 150; ++i) {
    EXPECT_EQ(theirs[i - 1], "another program " + std::to_string(i));
  }
  // Too long for a diff: where they part, if they do.
  const std::string expected = "an earlier night\r\n" + dropped;
  const auto parted =
      std::mismatch(ours.begin(), ours.end(), expected.begin(), expected.end());
  EXPECT_TRUE(ours == expected)
      << "the archive's own lines part from the dropped ones at byte "
      << (parted.first - ours.begin()) << " of " << ours.size() << " and "
      << expected.size();
}

// A run interrupted while it waits for a program that holds the log open,
// after its members are in the archive: its own members go again, and the
// archive is as it was. When another program appended behind them
// meanwhile, its member stays whole and the run's stay with it, and the
// line says so instead of calling everything unchanged.
TEST(ArchiveTrustTest, AnInterruptTakesOutOnlyTheRunsOwnMembers) {
  const std::string earlier = GzipMember("an earlier night\r\n");
  const std::string theirs = GzipMember("another program\n");
  for (const bool appended : {false, true}) {
    SCOPED_TRACE(appended ? "another program appended" : "nobody appended");
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", SixtyDays());
    scratch.Write(ArchiveName(), earlier);
    HoldingProcess::Options options;
    options.path = "ACTIVITY.001";
    HoldingProcess holder(options);
    ASSERT_TRUE(holder.WaitUntilOpen());
    BinaryProcess kestro(KESTRO_BINARY, kArchivedTrim);
    ASSERT_TRUE(test_support::WaitUntil([&] {
      return kestro.ErrSoFar().find("Waiting for PID") != std::string::npos ||
             kestro.Ended();
    }));
    ASSERT_GT(std::filesystem::file_size(ArchiveName()), earlier.size());
    if (appended) {
      std::ofstream(ArchiveName(), std::ios::binary | std::ios::app) << theirs;
    }
    kestro.Signal(SIGTERM);
    const BinaryResult result = kestro.Wait();
    EXPECT_EQ(result.signal, SIGTERM);
    const std::string directory =
        std::filesystem::canonical(scratch.path()).string();
    EXPECT_TRUE(result.err.ends_with(
        "kestro: " + directory + ": interrupted; ACTIVITY.001 unchanged" +
        (appended
             ? "; " + ArchiveName() + " keeps lines that the log still holds\n"
             : "\n")))
        << result.err;
    EXPECT_EQ(Read("ACTIVITY.001"), SixtyDays());
    EXPECT_FALSE(scratch.Exists("ACTIVITY.$$$"));
    if (!appended) {
      EXPECT_EQ(Read(ArchiveName()), earlier);
      continue;
    }
    const auto archived = Gunzip(Read(ArchiveName()));
    ASSERT_TRUE(archived.has_value());
    EXPECT_EQ(archived->bytes, "an earlier night\r\n" + DroppedBySixtyDays() +
                                   "another program\n");
  }
}

// Two boards that name one directory for their archives: each log's
// archive belongs to the board that made it. The other board's run refuses
// it, naming it, and trims nothing; an archive from before members named
// their log is taken as the log's own.
TEST(ArchiveTrustTest, TwoBoardsWithOneArchiveDirectoryNeverMix) {
  ScratchDir scratch;
  ASSERT_EQ(mkdir("old", 0755), 0);
  ASSERT_EQ(mkdir("one", 0755), 0);
  ASSERT_EQ(mkdir("two", 0755), 0);
  const std::string shared = (scratch.path() / "old").string();
  scratch.Write("one/ACTIVITY.001", SixtyDays("ONE"));
  scratch.Write("two/ACTIVITY.001", SixtyDays("TWO"));
  const std::vector<std::string> trim = {"--archive=" + shared, "/D30", "/L1"};
  BinaryResult result = Kestro({"-C", "one", trim[0], trim[1], trim[2]});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string archive = "old/" + ArchiveName();
  const std::string first = Read(archive);
  result = Kestro({"-C", "two", trim[0], trim[1], trim[2]});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            StopLine("two", kNotOwn,
                     shared + "/" + ArchiveName() +
                         ": it holds the lines of ACTIVITY.001 of " +
                         std::filesystem::canonical("one").string()));
  EXPECT_EQ(Read("two/ACTIVITY.001"), SixtyDays("TWO"));
  EXPECT_EQ(Read(archive), first);
  const auto archived = Gunzip(first);
  ASSERT_TRUE(archived.has_value());
  EXPECT_EQ(archived->bytes, DroppedBySixtyDays("ONE"));
  // Another log's archive of the same board, under this log's name, is
  // refused as well.
  ScratchDir::WriteHere("one/ACTIVITY.002", SixtyDays("ONE"));
  const std::string other_log =
      "old/ACTIVITY.002" +
      ArchiveName().substr(std::string("ACTIVITY.001").size());
  std::filesystem::copy_file(archive, other_log);
  result = Kestro({"-C", "one", trim[0], trim[1], "/L2"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find(": it holds the lines of ACTIVITY.001 of "),
            std::string::npos)
      << result.err;
  EXPECT_EQ(Read("one/ACTIVITY.002"), SixtyDays("ONE"));
  EXPECT_EQ(Read(other_log), first);
  // An archive written before the members recorded anything.
  std::filesystem::remove(archive);
  ScratchDir::WriteHere(archive, GzipMember("an older night\r\n"));
  result = Kestro({"-C", "two", trim[0], trim[1], trim[2]});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto both = Gunzip(Read(archive));
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->bytes, "an older night\r\n" + DroppedBySixtyDays("TWO"));
}

// With --archive a log that has a second name is trimmed only by a run as
// its owner: root's run stops, touching nothing, and the owner's goes on.
TEST(ArchiveTrustTest, ALogWithASecondNameIsArchivedOnlyByItsOwner) {
  SKIP_UNLESS_ROOT();
  if (!CanRunTheBinary(kBoardUser)) {
    GTEST_SKIP() << "user " << kBoardUser.uid << " cannot run "
                 << KESTRO_BINARY;
  }
  ScratchDir scratch;
  ASSERT_EQ(chown(scratch.path().c_str(), kBoardUser.uid, kBoardUser.gid), 0);
  scratch.Write("ACTIVITY.001", SixtyDays());
  ASSERT_EQ(chown("ACTIVITY.001", kBoardUser.uid, kBoardUser.gid), 0);
  ASSERT_EQ(link("ACTIVITY.001", "copy"), 0);
  BinaryResult result = Kestro(kArchivedTrim);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(
      result.err,
      StopLine(".", "ERROR!  ACTIVITY.001 has another name.  Program Halted!",
               "ACTIVITY.001: 2 names; only a run as user 1234 "
               "archives it"));
  EXPECT_EQ(Read("ACTIVITY.001"), SixtyDays());
  EXPECT_EQ(scratch.List(),
            (std::vector<std::string>{"ACTIVITY.001", "copy", "kestro.err"}));
  result = Kestro(kArchivedTrim, As(kBoardUser));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto archived = Gunzip(Read(ArchiveName()));
  ASSERT_TRUE(archived.has_value());
  EXPECT_EQ(archived->bytes, DroppedBySixtyDays());
}

}  // namespace
}  // namespace kestro
