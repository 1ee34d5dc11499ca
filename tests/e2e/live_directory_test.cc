// The real program among other processes in one directory: a second run, a
// board node appending to the log, a sysop rotating it, another user
// planting links, and the owner and mode the new log takes. A run is
// stopped (SIGSTOP) at a point the test sees, so that nothing depends on
// how fast the machine is. The cases with a second user need root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/text_file.h"
#include "support/appending_node.h"
#include "support/generated_log.h"
#include "support/holding_process.h"
#include "support/local_dates.h"
#include "support/other_user.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/stop_line.h"
#include "support/todays_texts.h"
#include "support/wait_until.h"

namespace kestro {
namespace {

using test_support::AppendingNode;
using test_support::AsUser;
using test_support::BecomeUser;
using test_support::BinaryProcess;
using test_support::BinaryResult;
using test_support::DateText;
using test_support::GeneratedLog;
using test_support::HoldingProcess;
using test_support::kNobodyGid;
using test_support::kNobodyUid;
using test_support::Nobody;
using test_support::ScratchDir;
using test_support::StopLinePrefix;
using test_support::TodaysHeader;
using test_support::TodaysRecordStart;
using test_support::UserIdentity;
using test_support::WaitUntil;

const std::string kRule(79, '-');
const std::string kWaitingLine =
    "Waiting for another Kestro run in this directory.\n";
const std::string kNotFound = "ERROR! ACTIVITY.001 not found.  Program Halted!";
const std::string kLogIsALink =
    "ERROR!  ACTIVITY.001 is a symbolic link.  Program Halted!";
const std::string kOpeningTemp =
    "ERROR!  Opening ACTIVITY.$$$.  Program Halted!";
const std::string kTempNotFound =
    "ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!";
const std::string kLogReplaced =
    "ERROR!  ACTIVITY.001 was replaced while trimming.  Program Halted!";
const std::string kErrorLogStop =
    "\a\nERROR!  Writing to the error log.  Program halted!\n";

// About 100 MB over 400 days, so that a trim that keeps most of it (/D390)
// takes long enough to be caught in its middle: a quarter of a second.
// Built with AddressSanitizer the program is some twenty times slower, and
// a tenth of the log takes as long.
#ifdef __SANITIZE_ADDRESS__
constexpr int kBigLogSessionsADay = 100;
#else
constexpr int kBigLogSessionsADay = 1000;
#endif

const GeneratedLog& BigLog() {
  static const GeneratedLog log(400, kBigLogSessionsADay);
  return log;
}
const std::vector<std::string> kBigRun = {"/D390", "/L1"};
constexpr int kBigKeep = 390;

const GeneratedLog& SmallLog() {
  static const GeneratedLog log(60, 2);
  return log;
}
const std::vector<std::string> kSmallRun = {"/D30", "/L1"};
constexpr int kSmallKeep = 30;

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Compares what a file holds without printing 100 MB when it differs.
::testing::AssertionResult Holds(const std::string& name,
                                 const std::string& want) {
  struct stat status {};
  if (lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return ::testing::AssertionFailure() << name << " is not a file";
  }
  const std::string got = ReadAll(name);
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const auto excerpt = [at](const std::string& s) {
    return ::testing::PrintToString(s.substr(std::min(at, s.size()), 60));
  };
  return ::testing::AssertionFailure()
         << name << " holds " << got.size() << " bytes instead of "
         << want.size() << "; from byte " << at << ": " << excerpt(got)
         << " instead of " << excerpt(want);
}

std::optional<struct stat> StateOf(const std::string& name) {
  struct stat status {};
  if (lstat(name.c_str(), &status) != 0) return std::nullopt;
  return status;
}

// The same file, not written to, nor given another owner or mode since.
bool NotWritten(const std::optional<struct stat>& before,
                const std::string& name) {
  const std::optional<struct stat> now = StateOf(name);
  return before && now && before->st_dev == now->st_dev &&
         before->st_ino == now->st_ino && before->st_mode == now->st_mode &&
         before->st_uid == now->st_uid && before->st_gid == now->st_gid &&
         before->st_size == now->st_size &&
         before->st_mtim.tv_sec == now->st_mtim.tv_sec &&
         before->st_mtim.tv_nsec == now->st_mtim.tv_nsec;
}

// Not written to, and with the same names as well.
bool Unchanged(const std::optional<struct stat>& before,
               const std::string& name) {
  return NotWritten(before, name) &&
         before->st_nlink == StateOf(name)->st_nlink;
}

// Changes to the directory, made by another program: 0, or the errno value
// of the step that failed.
using Change = std::function<int()>;

int ErrnoOf(bool done) { return done ? 0 : errno; }

Change Link(std::string target, std::string name) {
  return [=] { return ErrnoOf(link(target.c_str(), name.c_str()) == 0); };
}
Change Symlink(std::string target, std::string name) {
  return [=] { return ErrnoOf(symlink(target.c_str(), name.c_str()) == 0); };
}
Change Rename(std::string from, std::string to) {
  return [=] { return ErrnoOf(rename(from.c_str(), to.c_str()) == 0); };
}
Change Then(Change first, Change second) {
  return [=] {
    const int failed = first();
    return failed != 0 ? failed : second();
  };
}

// What should stand under a name after a run: its bytes, or kAbsent, or
// kOld (the log as it was), kTrimmed (the log as one run trims it),
// kAsPlanted (the very entry the other program left, unchanged).
const std::string kAbsent = "-";
const std::string kOld = "old";
const std::string kTrimmed = "trimmed";
const std::string kAsPlanted = "planted";
using Expected = std::vector<std::pair<std::string, std::string>>;

class Afterwards {
 public:
  Afterwards(const Expected& expected, std::string old, std::string trimmed)
      : expected_(expected),
        old_(std::move(old)),
        trimmed_(std::move(trimmed)) {
    for (const auto& [name, want] : expected_) {
      if (want == kAsPlanted) planted_[name] = StateOf(name);
    }
  }
  void Check() const {
    for (const auto& [name, want] : expected_) {
      SCOPED_TRACE(name);
      if (want == kAbsent) {
        EXPECT_FALSE(StateOf(name)) << name << " should not exist";
      } else if (want == kAsPlanted) {
        EXPECT_TRUE(Unchanged(planted_.at(name), name));
      } else {
        EXPECT_TRUE(Holds(name, want == kOld       ? old_
                                : want == kTrimmed ? trimmed_
                                                   : want));
      }
    }
  }

 private:
  Expected expected_;
  std::string old_;
  std::string trimmed_;
  std::map<std::string, std::optional<struct stat>> planted_;
};

BinaryProcess StartKestro(const std::vector<std::string>& arguments,
                          const std::function<bool()>& prepare = {}) {
  return BinaryProcess(KESTRO_BINARY, arguments, prepare);
}

// Stops `kestro` once the new log holds `bytes`, before it has replaced
// the log.
::testing::AssertionResult StopWhenWritten(BinaryProcess& kestro,
                                           std::uint64_t bytes) {
  const std::optional<struct stat> log = StateOf("ACTIVITY.001");
  if (!WaitUntil([&] {
        const auto temp = StateOf("ACTIVITY.$$$");
        return (temp && static_cast<std::uint64_t>(temp->st_size) >= bytes) ||
               kestro.Ended();
      }) ||
      !kestro.Stop()) {
    return ::testing::AssertionFailure()
           << "kestro ended before ACTIVITY.$$$ held " << bytes
           << " bytes: it cannot be stopped";
  }
  const std::optional<struct stat> log_now = StateOf("ACTIVITY.001");
  if (!StateOf("ACTIVITY.$$$") || !log || !log_now ||
      log_now->st_ino != log->st_ino) {
    return ::testing::AssertionFailure()
           << "kestro was stopped only after it had replaced the log";
  }
  return ::testing::AssertionSuccess();
}

// Stops `kestro` in the middle of its work on ACTIVITY.001: once it has
// created ACTIVITY.$$$ and before it has replaced the log.
::testing::AssertionResult StopMidRun(BinaryProcess& kestro) {
  return StopWhenWritten(kestro, 0);
}

// The stop's message on standard error, its record in kestro.err, and
// nothing on standard output.
// The stop's line on standard error names the directory and the message;
// its reason is checked where the stop's own tests are.
void ExpectStop(const BinaryResult& result, const std::string& message) {
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with(
      StopLinePrefix(std::filesystem::current_path(), message)))
      << result.err;
  EXPECT_TRUE(result.err.ends_with("\n") &&
              result.err.find('\n') == result.err.size() - 1)
      << "one line: " << result.err;
  const std::string record = ReadAll("kestro.err");
  EXPECT_EQ(record.substr(0, TodaysRecordStart(message).size()),
            TodaysRecordStart(message));
}

void ExpectSuccess(const BinaryResult& result) {
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

struct SecondRun {
  const char* what;
  std::vector<std::string> arguments;
  std::string log_name;
  // What the second run's log holds before and after both runs.
  const GeneratedLog* log;
  int keep_days;
};

TEST(LiveDirectoryTest, SecondRunWaitsForTheFirstThenTrims) {
  const std::string big_trimmed = BigLog().Trimmed(kBigKeep);
  const SecondRun rows[] = {
      {"another log", {"/D30", "/L2"}, "ACTIVITY.002", &SmallLog(), kSmallKeep},
      // The second run then trims what the first one wrote.
      {"the same log", kBigRun, "ACTIVITY.001", &BigLog(), kBigKeep},
  };
  for (const SecondRun& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", BigLog().text());
    dir.Write(row.log_name, row.log->text());
    BinaryProcess first = StartKestro(kBigRun);
    ASSERT_TRUE(StopMidRun(first));
    const auto temp = StateOf("ACTIVITY.$$$");
    const auto second_log = StateOf(row.log_name);
    BinaryProcess second = StartKestro(row.arguments);
    ASSERT_TRUE(WaitUntil(
        [&] { return second.ErrSoFar() == kWaitingLine || second.Ended(); }));
    // While it waits it has touched none of the first run's files, nor its
    // own log.
    EXPECT_TRUE(Unchanged(temp, "ACTIVITY.$$$"));
    EXPECT_TRUE(Unchanged(second_log, row.log_name));
    first.Continue();
    ExpectSuccess(first.Wait());
    const BinaryResult second_result = second.Wait();
    EXPECT_EQ(second_result.exit_code, 0);
    EXPECT_EQ(second_result.out, "");
    EXPECT_EQ(second_result.err, kWaitingLine);
    EXPECT_TRUE(Holds("ACTIVITY.001", big_trimmed));
    EXPECT_TRUE(Holds(row.log_name, row.log->Trimmed(row.keep_days)));
    std::vector<std::string> names = {"ACTIVITY.001"};
    if (row.log_name != names[0]) names.push_back(row.log_name);
    EXPECT_EQ(dir.List(), names);
  }
}

// The numbers of the node's lines in the order the log holds them.
std::vector<unsigned> NodeLineNumbers(const std::string& log,
                                      const std::string& prefix) {
  std::vector<unsigned> numbers;
  for (std::size_t at = log.find(prefix); at != std::string::npos;
       at = log.find(prefix, at + 1)) {
    numbers.push_back(
        static_cast<unsigned>(std::stoul(log.substr(at + prefix.size(), 12))));
  }
  return numbers;
}

// Where the numbers are not 0, 1, 2 ...: the first few jumps, and how many
// numbers there are.
std::string OrderFaults(const std::vector<unsigned>& numbers) {
  std::string faults = std::to_string(numbers.size()) + " node lines";
  int shown = 0;
  for (std::size_t i = 0; i < numbers.size() && shown < 6; ++i) {
    const unsigned want = i == 0 ? 0 : numbers[i - 1] + 1;
    if (numbers[i] == want) continue;
    faults += "; line " + std::to_string(numbers[i]) + " follows " +
              (i == 0 ? std::string("the old log")
                      : "line " + std::to_string(numbers[i - 1]));
    ++shown;
  }
  return faults;
}

struct Node {
  const char* what;
  std::chrono::microseconds pause;
  // A line appended to the old file in the microseconds of the rename is
  // copied just after it, behind any line appended to the new file in the
  // same microseconds: a node as fast as that may see one such pair.
  bool strictly_in_order;
};

// Adjacent lines whose numbers go down.
int Inversions(const std::vector<unsigned>& numbers) {
  int inversions = 0;
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    if (numbers[i] < numbers[i - 1]) ++inversions;
  }
  return inversions;
}

TEST(LiveDirectoryTest, LinesANodeAppendsDuringATrimAreKeptOnceInOrder) {
  const Node rows[] = {
      {"a line a millisecond", std::chrono::milliseconds(1), true},
      // As many busy nodes together might.
      {"a line every 50 microseconds", std::chrono::microseconds(50), false},
  };
  const std::string prefix = "NODE 2 line ";
  const std::string today = DateText(0);
  const auto node_line = [&](unsigned k) {
    return prefix + std::to_string(k) + " at 2400 bps on " + today;
  };
  for (const Node& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", BigLog().text());
    AppendingNode node("ACTIVITY.001", node_line, row.pause);
    ASSERT_TRUE(WaitUntil([&] { return node.appended() > 0; }));
    const unsigned at_start = node.appended();
    BinaryProcess kestro = StartKestro(kBigRun);
    ASSERT_TRUE(StopMidRun(kestro));
    // A hundred lines that certainly arrive while the run is reading.
    const unsigned at_stop = node.appended();
    ASSERT_TRUE(WaitUntil([&] { return node.appended() >= at_stop + 100; }));
    const unsigned at_continue = node.appended();
    kestro.Continue();
    const BinaryResult result = kestro.Wait();
    const unsigned at_end = node.appended();
    // And a few into the new log.
    ASSERT_TRUE(WaitUntil([&] { return node.appended() >= at_end + 20; }));
    EXPECT_TRUE(node.Stop());
    std::printf(
        "%s: %u lines during the run (%u before it was stopped, %u while it "
        "was, %u after), %u before it, %u after it\n",
        row.what, at_end - at_start, at_stop - at_start, at_continue - at_stop,
        at_end - at_continue, at_start, node.appended() - at_end);

    ExpectSuccess(result);
    EXPECT_EQ(node.failed_opens(), 0u) << "the log's name led to no file";
    const std::string log = ReadAll("ACTIVITY.001");
    std::vector<unsigned> in_order(node.appended());
    for (unsigned k = 0; k < in_order.size(); ++k) in_order[k] = k;
    const std::vector<unsigned> numbers = NodeLineNumbers(log, prefix);
    if (row.strictly_in_order) {
      EXPECT_TRUE(numbers == in_order) << OrderFaults(numbers);
    } else {
      std::vector<unsigned> sorted = numbers;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_TRUE(sorted == in_order)
          << "each line once: " << OrderFaults(sorted);
      EXPECT_LE(Inversions(numbers), 1) << OrderFaults(numbers);
    }
    std::string appended;
    for (const unsigned k : numbers) appended += node_line(k) + "\r\n";
    EXPECT_TRUE(Holds("ACTIVITY.001", BigLog().Trimmed(kBigKeep) + appended));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"ACTIVITY.001"});
  }
}

// A change made while a run on the big log is stopped in its middle.
struct MidRunChange {
  const char* what;
  Change change;
  std::string message;
  Expected after;
};

void RunWithChangeMidway(const MidRunChange& row,
                         const std::function<int(const Change&)>& make) {
  SCOPED_TRACE(row.what);
  BinaryProcess kestro = StartKestro(kBigRun);
  ASSERT_TRUE(StopMidRun(kestro));
  const int failed = make(row.change);
  ASSERT_EQ(failed, 0) << std::strerror(failed);
  const Afterwards afterwards(row.after, BigLog().text(),
                              BigLog().Trimmed(kBigKeep));
  kestro.Continue();
  ExpectStop(kestro.Wait(), row.message);
  afterwards.Check();
}

TEST(LiveDirectoryTest, RotationWhileItRunsKeepsBothLogs) {
  const std::string fresh = "Activity log of the board\r\n";
  const MidRunChange rows[] = {
      {"rotated to ACTIVITY.002 and started anew",
       Then(Rename("ACTIVITY.001", "ACTIVITY.002"),
            [&] {
              ScratchDir::WriteHere("ACTIVITY.001", fresh);
              return 0;
            }),
       kLogReplaced,
       {{"ACTIVITY.001", fresh},
        {"ACTIVITY.002", kOld},
        {"ACTIVITY.$$$", kTrimmed}}},
      {"rotated to ACTIVITY.002, no new log yet",
       Rename("ACTIVITY.001", "ACTIVITY.002"),
       kLogReplaced,
       {{"ACTIVITY.001", kAbsent},
        {"ACTIVITY.002", kOld},
        {"ACTIVITY.$$$", kTrimmed}}},
  };
  for (const MidRunChange& row : rows) {
    ScratchDir dir;
    dir.Write("ACTIVITY.001", BigLog().text());
    RunWithChangeMidway(row, [](const Change& change) { return change(); });
  }
}

// A directory that every user may write to, as a board's log directory
// shared by its nodes may be, and files elsewhere that another user's
// links lead to. The run is root's.
class SharedDirectoryTest : public ::testing::Test {
 protected:
  static constexpr char kRootFile[] = "elsewhere/root-file";
  static constexpr char kSharedFile[] = "elsewhere/shared-file";
  static constexpr char kNobodysFile[] = "elsewhere/nobodys-file";

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  }

  // The linked files hold a log that ends in an end-of-file mark, so that
  // an error record appended through a link would cut it there. Root's own
  // file: nobody may link to it (protected_hardlinks), only point at it. A
  // world-writable file of root's and one of nobody's own: nobody may link
  // to both.
  void MakeSharedDirectory() {
    chmod(".", 0777);
    mkdir("elsewhere", 0755);
    const std::pair<const char*, mode_t> files[] = {
        {kRootFile, 0644}, {kSharedFile, 0666}, {kNobodysFile, 0644}};
    for (const auto& [name, mode] : files) {
      ScratchDir::WriteHere(name, VictimText());
      chmod(name, mode);
    }
    EXPECT_EQ(chown(kNobodysFile, kNobodyUid, kNobodyGid), 0);
  }
  static std::string VictimText() { return SmallLog().text() + "\x1a"; }

  // Nothing outside the run's directory has been written to.
  void ExpectElsewhereUnchanged(
      const std::map<std::string, std::optional<struct stat>>& before) const {
    for (const auto& [name, state] : before) {
      EXPECT_TRUE(NotWritten(state, name)) << name;
      EXPECT_TRUE(Holds(name, VictimText()));
    }
  }
  static std::map<std::string, std::optional<struct stat>> Elsewhere() {
    return {{kRootFile, StateOf(kRootFile)},
            {kSharedFile, StateOf(kSharedFile)},
            {kNobodysFile, StateOf(kNobodysFile)}};
  }
  static int AsNobody(const Change& change) { return AsUser(Nobody(), change); }
};

// What another user plants before a run, and what the run does: stops
// with a message, or with the error-log failure (kErrorLogStop), or
// succeeds (no message).
struct Planting {
  const char* what;
  bool with_log;  // the small log, the board user's own
  Change plant;
  std::string stop;
  Expected after;
};

void ExpectOutcome(const BinaryResult& result, const std::string& stop) {
  if (stop.empty()) {
    ExpectSuccess(result);
  } else if (stop == kErrorLogStop) {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, kErrorLogStop);
    // The stop that wanted the record first (every such row has no log),
    // then why it was not written.
    const std::string prefix =
        "kestro: " +
        std::filesystem::canonical(std::filesystem::current_path()).string() +
        ": ";
    EXPECT_TRUE(result.err.starts_with(prefix + "ACTIVITY.001 not found: "))
        << result.err;
    EXPECT_NE(result.err.find("\n" + prefix + "Writing to the error log: "),
              std::string::npos)
        << result.err;
  } else {
    ExpectStop(result, stop);
  }
}

TEST_F(SharedDirectoryTest, LinksPlantedBeforeTheRunAreNotWrittenThrough) {
  // The log as it was and the planted entry as it was left.
  const Expected temp_refused = {{"ACTIVITY.001", kOld},
                                 {"ACTIVITY.$$$", kAsPlanted}};
  const Expected error_log_refused = {{"kestro.err", kAsPlanted}};
  const Planting rows[] = {
      {"a hard link to nobody's own file as ACTIVITY.$$$", true,
       Link(kNobodysFile, "ACTIVITY.$$$"), kOpeningTemp, temp_refused},
      {"a hard link to root's world-writable file as ACTIVITY.$$$", true,
       Link(kSharedFile, "ACTIVITY.$$$"), kOpeningTemp, temp_refused},
      {"a symbolic link to root's file as ACTIVITY.$$$", true,
       Symlink(kRootFile, "ACTIVITY.$$$"), kOpeningTemp, temp_refused},
      // Emptied and written as the new log, it would cut the log to its
      // header.
      {"a hard link to the log as ACTIVITY.$$$", true,
       Link("ACTIVITY.001", "ACTIVITY.$$$"), kOpeningTemp, temp_refused},
      {"a symbolic link to root's file as the log",
       false,
       Symlink(kRootFile, "ACTIVITY.001"),
       kLogIsALink,
       {{"ACTIVITY.001", kAsPlanted}, {"ACTIVITY.$$$", kAbsent}}},
      // Only read: the new log takes the name, the file keeps its bytes.
      {"a hard link to root's world-writable file as the log",
       false,
       Link(kSharedFile, "ACTIVITY.001"),
       "",
       {{"ACTIVITY.001", kTrimmed}, {"ACTIVITY.$$$", kAbsent}}},
      // Without a log the run stops, and its record has nowhere to go.
      {"a symbolic link to root's file as kestro.err", false,
       Symlink(kRootFile, "kestro.err"), kErrorLogStop, error_log_refused},
      {"a symbolic link to a missing file as kestro.err",
       false,
       Symlink("elsewhere/missing", "kestro.err"),
       kErrorLogStop,
       {{"kestro.err", kAsPlanted}, {"elsewhere/missing", kAbsent}}},
      {"a hard link to nobody's own file as kestro.err", false,
       Link(kNobodysFile, "kestro.err"), kErrorLogStop, error_log_refused},
      {"a hard link to root's world-writable file as kestro.err", false,
       Link(kSharedFile, "kestro.err"), kErrorLogStop, error_log_refused},
  };
  for (const Planting& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    MakeSharedDirectory();
    if (row.with_log) {
      dir.Write("ACTIVITY.001", SmallLog().text());
      EXPECT_EQ(chown("ACTIVITY.001", kNobodyUid, kNobodyGid), 0);
    }
    const int failed = AsNobody(row.plant);
    ASSERT_EQ(failed, 0) << std::strerror(failed);
    const auto elsewhere = Elsewhere();
    const Afterwards afterwards(row.after, SmallLog().text(),
                                SmallLog().Trimmed(kSmallKeep));
    ExpectOutcome(StartKestro(kSmallRun).Wait(), row.stop);
    afterwards.Check();
    ExpectElsewhereUnchanged(elsewhere);
  }
}

TEST_F(SharedDirectoryTest, LinksPlantedWhileItRunsAreNotWrittenThrough) {
  // The real ACTIVITY.$$$ or log is moved aside first: in a directory
  // without the sticky bit anyone may rename what is in it.
  const auto instead_of = [](const std::string& name, const Change& plant) {
    return Then(Rename(name, "moved-aside"), plant);
  };
  // The log as it was, the planted entry as it was left, and the new log
  // complete where it was moved to.
  const Expected temp_lost = {{"ACTIVITY.001", kOld},
                              {"ACTIVITY.$$$", kAsPlanted},
                              {"moved-aside", kTrimmed}};
  const MidRunChange rows[] = {
      {"a symbolic link to root's file as ACTIVITY.$$$",
       instead_of("ACTIVITY.$$$", Symlink(kRootFile, "ACTIVITY.$$$")),
       kTempNotFound, temp_lost},
      {"a hard link to nobody's own file as ACTIVITY.$$$",
       instead_of("ACTIVITY.$$$", Link(kNobodysFile, "ACTIVITY.$$$")),
       kTempNotFound, temp_lost},
      {"a hard link to the log as ACTIVITY.$$$",
       instead_of("ACTIVITY.$$$", Link("ACTIVITY.001", "ACTIVITY.$$$")),
       kTempNotFound, temp_lost},
      {"a symbolic link to root's file as the log",
       instead_of("ACTIVITY.001", Symlink(kRootFile, "ACTIVITY.001")),
       kLogReplaced,
       {{"ACTIVITY.001", kAsPlanted},
        {"moved-aside", kOld},
        {"ACTIVITY.$$$", kTrimmed}}},
  };
  for (const MidRunChange& row : rows) {
    ScratchDir dir;
    MakeSharedDirectory();
    dir.Write("ACTIVITY.001", BigLog().text());
    EXPECT_EQ(chown("ACTIVITY.001", kNobodyUid, kNobodyGid), 0);
    const auto elsewhere = Elsewhere();
    RunWithChangeMidway(row, AsNobody);
    ExpectElsewhereUnchanged(elsewhere);
  }
}

struct Ownership {
  const char* what;
  std::optional<UserIdentity> user;  // the run's, root when none
  mode_t umask;
  uid_t uid;
  gid_t gid;
  mode_t mode;
  gid_t new_gid;  // the new log's group; its owner and mode are the old's
};

// A copy of the binary that every user can run, for a build directory that
// other users cannot reach (a checkout in a private directory).
class SharedBinary {
 public:
  SharedBinary() {
    char dir[] = "/tmp/kestro-binary-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    path_ = dir_ + "/kestro";
    std::error_code error;
    std::filesystem::copy_file(KESTRO_BINARY, path_, error);
    chmod(dir, 0755);
    chmod(path_.c_str(), 0755);
  }
  ~SharedBinary() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

TEST(LiveDirectoryTest, NewLogTakesTheOwnerAndModeOfTheOld) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  const SharedBinary binary;
  if (AsUser(Nobody(), [&] {
        return ErrnoOf(access(binary.path().c_str(), X_OK) == 0);
      }) != 0) {
    GTEST_SKIP() << "nobody cannot run " << binary.path();
  }
  const UserIdentity nobody_in_users{kNobodyUid, kNobodyGid, {100}};
  const Ownership rows[] = {
      {"root on the board user's log", std::nullopt, 022, kNobodyUid,
       kNobodyGid, 0660, kNobodyGid},
      {"the user on their own log, under umask 077", Nobody(), 077, kNobodyUid,
       kNobodyGid, 0644, kNobodyGid},
      {"the user on their own log of a group they are in", nobody_in_users, 077,
       kNobodyUid, 100, 0640, 100},
  };
  for (const Ownership& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    EXPECT_EQ(chown(".", kNobodyUid, kNobodyGid), 0);
    dir.Write("ACTIVITY.001", SmallLog().text());
    EXPECT_EQ(chown("ACTIVITY.001", row.uid, row.gid), 0);
    chmod("ACTIVITY.001", row.mode);
    BinaryProcess kestro(binary.path(), kSmallRun, [&] {
      umask(row.umask);
      return !row.user || BecomeUser(*row.user);
    });
    ExpectSuccess(kestro.Wait());
    EXPECT_TRUE(Holds("ACTIVITY.001", SmallLog().Trimmed(kSmallKeep)));
    const auto log = StateOf("ACTIVITY.001");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->st_uid, row.uid);
    EXPECT_EQ(log->st_gid, row.new_gid);
    EXPECT_EQ(log->st_mode & 07777, row.mode);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"ACTIVITY.001"});
  }
}

std::string GroupName(gid_t gid) {
  const struct group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : "group " + std::to_string(gid);
}

// A user of the board's group without a name, as a second sysop's or a
// node's account may be.
constexpr uid_t kMemberUid = 4242;
constexpr gid_t kBoardGid = 100;

struct OwnerKept {
  const char* what;
  UserIdentity user;  // the run's
  uid_t uid;          // the log's
  gid_t gid;
  mode_t directory_mode;  // the directory is the board user's
  std::string reason;
};

// A run that would leave the log with another owner or group (so that the
// board could no longer append to it) changes nothing.
TEST(LiveDirectoryTest, RunThatCannotKeepTheOwnerTouchesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  const SharedBinary binary;
  const std::string message =
      "ERROR!  Keeping the owner of ACTIVITY.001.  Program Halted!";
  const std::string board_group = GroupName(kBoardGid);
  const OwnerKept rows[] = {
      {"a member of the board's group, in a group-writable directory",
       {kMemberUid, kBoardGid, {kBoardGid}},
       kNobodyUid,
       kBoardGid,
       0775,
       "Operation not permitted: it belongs to nobody (group " + board_group +
           "); run Kestro as root or as nobody"},
      {"the board user, on its log of a group it is not in", Nobody(),
       kNobodyUid, 0, 0755,
       "Operation not permitted: it belongs to nobody (group root); run "
       "Kestro as root or as nobody with group root"},
      // Root is named once: no other user could keep root's log.
      {"the board user, on a log that belongs to root", Nobody(), 0, 0, 0755,
       "Operation not permitted: it belongs to root (group root); run "
       "Kestro as root"},
  };
  for (const OwnerKept& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    EXPECT_EQ(chown(".", kNobodyUid, kBoardGid), 0);
    EXPECT_EQ(chmod(".", row.directory_mode), 0);
    dir.Write("ACTIVITY.001", SmallLog().text());
    EXPECT_EQ(chown("ACTIVITY.001", row.uid, row.gid), 0);
    EXPECT_EQ(chmod("ACTIVITY.001", 0664), 0);
    const auto log = StateOf("ACTIVITY.001");
    BinaryProcess kestro(binary.path(), kSmallRun,
                         [&] { return BecomeUser(row.user); });
    const BinaryResult result = kestro.Wait();
    ExpectStop(result, message);
    EXPECT_EQ(result.err,
              test_support::StopLine(dir.path(), message, row.reason));
    EXPECT_TRUE(Unchanged(log, "ACTIVITY.001"));
    EXPECT_TRUE(Holds("ACTIVITY.001", SmallLog().text()));
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"ACTIVITY.001", "kestro.err"}));
  }
}

// In a sticky directory a leftover ACTIVITY.$$$ of another user cannot be
// removed: the stop says why, as the removal was told, and the leftover and
// the log stay as they were.
TEST(LiveDirectoryTest, LeftoverOfAnotherUserInAStickyDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  const SharedBinary binary;
  ScratchDir dir;
  EXPECT_EQ(chmod(".", 01777), 0);
  dir.Write("ACTIVITY.001", SmallLog().text());
  EXPECT_EQ(chown("ACTIVITY.001", kNobodyUid, kNobodyGid), 0);
  dir.Write("ACTIVITY.$$$", "root's half-written log\r\n");
  EXPECT_EQ(chmod("ACTIVITY.$$$", 0644), 0);
  const auto log = StateOf("ACTIVITY.001");
  const auto leftover = StateOf("ACTIVITY.$$$");
  BinaryProcess kestro(binary.path(), kSmallRun,
                       [&] { return BecomeUser(Nobody()); });
  const BinaryResult result = kestro.Wait();
  ExpectStop(result, kOpeningTemp);
  EXPECT_EQ(result.err, test_support::StopLine(dir.path(), kOpeningTemp,
                                               std::strerror(EPERM)));
  EXPECT_TRUE(Unchanged(log, "ACTIVITY.001"));
  EXPECT_TRUE(Holds("ACTIVITY.001", SmallLog().text()));
  EXPECT_TRUE(Unchanged(leftover, "ACTIVITY.$$$"));
  EXPECT_TRUE(Holds("ACTIVITY.$$$", "root's half-written log\r\n"));
}

// What a shell command prints, and whether it succeeded.
std::pair<std::string, bool> CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {"", false};
  char buffer[256];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  return {output, pclose(pipe) == 0};
}

// The log's access list and every attribute, as the system's tools show
// them.
std::string AccessAndAttributes() {
  return CommandOutput("getfacl -p ACTIVITY.001").first +
         CommandOutput("getfattr -d -m - -e hex ACTIVITY.001").first;
}

// 0 when `user` may open the log for appending, or why not.
int MayAppend(const UserIdentity& user) {
  return AsUser(user, [] {
    const int fd = open("ACTIVITY.001", O_WRONLY | O_APPEND);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  });
}

struct AttributesKept {
  const char* what;
  std::optional<UserIdentity> user;   // the run's, root when none
  std::vector<std::string> commands;  // what the sysop set on the log
};

// An access list that lets one more user write (the mask then shows as
// the group's bits of the mode) and the other attributes stay with the
// log, so that the board keeps its rights and the group gains none.
TEST(LiveDirectoryTest, NewLogKeepsTheAccessListAndAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  const SharedBinary binary;
  const std::string allow_member =
      "setfacl -m u:" + std::to_string(kMemberUid) + ":rw ACTIVITY.001";
  const AttributesKept rows[] = {
      {"the board user's run",
       Nobody(),
       {allow_member, "setfattr -n user.x -v y ACTIVITY.001"}},
      {"root's run, with attributes that only root may set",
       std::nullopt,
       {allow_member, "setfattr -n user.x -v y ACTIVITY.001",
        "setfattr -n security.kestro -v label ACTIVITY.001",
        "setfattr -n trusted.kestro -v t ACTIVITY.001"}},
  };
  for (const AttributesKept& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    EXPECT_EQ(chown(".", kNobodyUid, kNobodyGid), 0);
    EXPECT_EQ(chmod(".", 0755), 0);
    dir.Write("ACTIVITY.001", SmallLog().text());
    EXPECT_EQ(chown("ACTIVITY.001", kNobodyUid, kNobodyGid), 0);
    EXPECT_EQ(chmod("ACTIVITY.001", 0644), 0);
    for (const std::string& command : row.commands) {
      const auto [output, done] = CommandOutput(command);
      if (!done) GTEST_SKIP() << command << ": " << output;
    }
    const std::string before = AccessAndAttributes();
    const auto old_log = StateOf("ACTIVITY.001");
    ASSERT_TRUE(old_log);
    ASSERT_EQ(old_log->st_mode & 07777, 0664u) << "the mask as group bits";
    BinaryProcess kestro(binary.path(), kSmallRun,
                         [&] { return !row.user || BecomeUser(*row.user); });
    ExpectSuccess(kestro.Wait());
    EXPECT_TRUE(Holds("ACTIVITY.001", SmallLog().Trimmed(kSmallKeep)));
    const auto new_log = StateOf("ACTIVITY.001");
    ASSERT_TRUE(new_log);
    EXPECT_NE(new_log->st_ino, old_log->st_ino) << "a new file";
    EXPECT_EQ(new_log->st_mode & 07777, 0664u);
    EXPECT_EQ(AccessAndAttributes(), before);
    EXPECT_EQ(MayAppend({kMemberUid, kMemberUid, {}}), 0);
    EXPECT_EQ(MayAppend({kMemberUid + 1, kNobodyGid, {}}), EACCES)
        << "the group may only read";
    EXPECT_EQ(dir.List(), std::vector<std::string>{"ACTIVITY.001"});
  }
}

// The board user's run is not shown the log's trusted.* attributes, so the
// new log goes without them: the dry run and the -v line say so, where
// root's run, which keeps them, says nothing.
TEST(LiveDirectoryTest, AttributesTheRunCannotSeeAreSaidToBeUnseen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  const SharedBinary binary;
  const std::string unseen =
      "Attributes not seen: trusted.* attributes (only root can see them)";
  const struct {
    const char* what;
    std::optional<UserIdentity> user;
    bool trusted_kept;
  } rows[] = {
      {"the board user's run", Nobody(), false},
      {"root's run", std::nullopt, true},
  };
  for (const auto& row : rows) {
    for (const std::string mode : {"-n", "-v"}) {
      SCOPED_TRACE(std::string(row.what) + " " + mode);
      ScratchDir dir;
      EXPECT_EQ(chown(".", kNobodyUid, kNobodyGid), 0);
      dir.Write("ACTIVITY.001", SmallLog().text());
      EXPECT_EQ(chown("ACTIVITY.001", kNobodyUid, kNobodyGid), 0);
      EXPECT_EQ(chmod("ACTIVITY.001", 0644), 0);
      const auto [output, done] =
          CommandOutput("setfattr -n trusted.kestro -v t ACTIVITY.001");
      if (!done) GTEST_SKIP() << output;
      BinaryProcess kestro(binary.path(), {mode, "/D30", "/L1"},
                           [&] { return !row.user || BecomeUser(*row.user); });
      const BinaryResult result = kestro.Wait();
      EXPECT_EQ(result.exit_code, 0) << result.err;
      const bool said = result.out.find(unseen) != std::string::npos;
      EXPECT_EQ(said, !row.trusted_kept) << result.out;
      if (mode == "-v") {
        // The new log has what the run could give it, and no more.
        const bool kept = CommandOutput(
                              "getfattr -n trusted.kestro "
                              "ACTIVITY.001")
                              .second;
        EXPECT_EQ(kept, row.trusted_kept);
      }
    }
  }
}

struct LeftoverAlone {
  const char* what;
  std::function<void()> arrange;
  std::string message;
};

// A leftover that beside a log would be removed: a plain file that its
// owner may write, with one name.
TEST(LiveDirectoryTest, LeftoverWithoutItsLogIsNotTouched) {
  const LeftoverAlone rows[] = {
      {"no log", [] {}, kNotFound},
      {"a directory as the log", [] { mkdir("ACTIVITY.001", 0755); },
       kNotFound},
      {"a symbolic link as the log",
       [] {
         ScratchDir::WriteHere("ACTIVITY.old", SmallLog().text());
         EXPECT_EQ(symlink("ACTIVITY.old", "ACTIVITY.001"), 0);
       },
       kLogIsALink},
  };
  for (const LeftoverAlone& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    row.arrange();
    dir.Write("ACTIVITY.$$$", "left over\r\n");
    const auto leftover = StateOf("ACTIVITY.$$$");
    ExpectStop(StartKestro(kSmallRun).Wait(), row.message);
    EXPECT_TRUE(Unchanged(leftover, "ACTIVITY.$$$"));
    EXPECT_TRUE(Holds("ACTIVITY.$$$", "left over\r\n"));
  }
}

// Programs that keep the log open, and programs that cut it in place.

std::string WaitingFor(const HoldingProcess& holder) {
  return "Waiting for PID " + std::to_string(holder.pid()) +
         " (dosemu) to close ACTIVITY.001.\n";
}

HoldingProcess::Options HolderOf(int flags) {
  HoldingProcess::Options options;
  options.path = "ACTIVITY.001";
  options.flags = flags;
  return options;
}

// The holder's lines 0 to count - 1, as they stand in the log.
std::string HolderLines(const std::function<std::string(unsigned)>& line,
                        unsigned count) {
  std::string lines;
  for (unsigned k = 0; k < count; ++k) lines += line(k) + "\r\n";
  return lines;
}

struct Holder {
  const char* what;
  int flags;
};

// A DOS emulator holds the log open and writes a line every 50 ms across a
// 100 MB trim: the run waits for it, names it, and once it closes the log
// the new log has every one of its lines, in order.
TEST(LiveDirectoryTest, AHolderIsWaitedForAndEveryLineItWritesIsKept) {
  const Holder rows[] = {
      {"appending", O_WRONLY | O_APPEND},
      {"writing at its own offset", O_RDWR},
  };
  const std::string today = DateText(0);
  const auto line = [&](unsigned k) {
    return "DOSEMU line " + std::to_string(k) + " at 2400 bps on " + today;
  };
  for (const Holder& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", BigLog().text());
    HoldingProcess::Options options = HolderOf(row.flags);
    options.line = line;
    HoldingProcess holder(options);
    ASSERT_TRUE(holder.WaitUntilOpen());
    ASSERT_TRUE(WaitUntil([&] { return holder.written() > 0; }));
    BinaryProcess kestro = StartKestro(kBigRun);
    ASSERT_TRUE(WaitUntil([&] {
      return kestro.ErrSoFar() == WaitingFor(holder) || kestro.Ended();
    }));
    const std::string waiting = WaitingFor(holder);
    // Lines that certainly come while it waits.
    const unsigned named = holder.written();
    ASSERT_TRUE(WaitUntil([&] { return holder.written() >= named + 5; }));
    EXPECT_TRUE(holder.Close());
    const BinaryResult result = kestro.Wait();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, waiting);
    EXPECT_TRUE(Holds("ACTIVITY.001", BigLog().Trimmed(kBigKeep) +
                                          HolderLines(line, holder.written())));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"ACTIVITY.001"});
  }
}

// Any local user may name a process as they like: a holder named with
// escapes shows them as text on standard error, in the waiting line and in
// the stop's, and none reaches the error record.
TEST(LiveDirectoryTest, AHolderNamedWithEscapesIsShownEscaped) {
  ScratchDir dir;
  dir.Write("ACTIVITY.001", SmallLog().text());
  HoldingProcess::Options options = HolderOf(O_WRONLY | O_APPEND);
  options.name = "\x1b[2J\x1b]0;PWN\a\xff";
  HoldingProcess holder(options);
  ASSERT_TRUE(holder.WaitUntilOpen());
  const std::string shown = "PID " + std::to_string(holder.pid()) +
                            " (\\033[2J\\033]0;PWN\\007\\xff)";
  const BinaryResult result = StartKestro({"--wait=2", "/D30", "/L1"}).Wait();
  EXPECT_TRUE(holder.Close());
  const std::string message =
      "ERROR!  ACTIVITY.001 is held open by another program.  Program Halted!";
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "Waiting for " + shown + " to close ACTIVITY.001.\n" +
                test_support::StopLine(dir.path(), message,
                                       shown + " kept it open for 2 seconds"));
  const std::string record = dir.Read("kestro.err");
  EXPECT_EQ(record.substr(0, TodaysRecordStart(message).size()),
            TodaysRecordStart(message));
  for (const std::string& text : {result.err, result.out, record}) {
    EXPECT_EQ(text.find_first_of("\x1b\a\xff"), std::string::npos) << text;
  }
  EXPECT_TRUE(Holds("ACTIVITY.001", SmallLog().text()));
}

// The lines of one node, in the order the log holds them, and what else
// is there.
struct NodeTail {
  std::vector<std::vector<unsigned>> numbers;
  std::vector<std::string> strangers;
};

NodeTail SplitNodeLines(const std::string& tail, int nodes) {
  NodeTail split;
  split.numbers.resize(static_cast<std::size_t>(nodes));
  std::size_t at = 0;
  while (at < tail.size()) {
    std::size_t end = tail.find("\r\n", at);
    if (end == std::string::npos) end = tail.size();
    const std::string text = tail.substr(at, end - at);
    at = end + 2;
    int node = -1;
    unsigned k = 0;
    if (std::sscanf(text.c_str(), "NODE %d line %u ", &node, &k) == 2 &&
        node >= 0 && node < nodes) {
      split.numbers[static_cast<std::size_t>(node)].push_back(k);
    } else {
      split.strangers.push_back(text);
    }
  }
  return split;
}

// Nodes that open the log, take up to 50 ms to write their line, and close
// it, all through a 100 MB trim: every line is in the new log once.
TEST(LiveDirectoryTest, NodesThatPauseBetweenOpenAndWriteLoseNoLine) {
  constexpr int kNodes = 3;
  const std::string today = DateText(0);
  ScratchDir dir;
  dir.Write("ACTIVITY.001", BigLog().text());
  std::vector<std::unique_ptr<AppendingNode>> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(std::make_unique<AppendingNode>(
        "ACTIVITY.001",
        [n, today](unsigned k) {
          return "NODE " + std::to_string(n) + " line " + std::to_string(k) +
                 " at 2400 bps on " + today;
        },
        std::chrono::milliseconds(20), std::chrono::milliseconds(50)));
  }
  ASSERT_TRUE(WaitUntil([&] { return nodes.back()->appended() > 0; }));
  const BinaryResult result = StartKestro(kBigRun).Wait();
  // And a few lines of each into the new log.
  std::vector<unsigned> at_end;
  for (const auto& node : nodes) at_end.push_back(node->appended());
  for (int n = 0; n < kNodes; ++n) {
    ASSERT_TRUE(WaitUntil([&] {
      return nodes[static_cast<std::size_t>(n)]->appended() >=
             at_end[static_cast<std::size_t>(n)] + 3;
    }));
  }
  for (const auto& node : nodes) EXPECT_TRUE(node->Stop());

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  // A node may keep the run waiting, and is then named.
  for (std::size_t at = 0; at < result.err.size();) {
    const std::size_t end = result.err.find('\n', at);
    EXPECT_TRUE(result.err.substr(at).starts_with("Waiting for PID "))
        << result.err;
    at = end == std::string::npos ? result.err.size() : end + 1;
  }
  const std::string log = ReadAll("ACTIVITY.001");
  const std::string trimmed = BigLog().Trimmed(kBigKeep);
  ASSERT_TRUE(log.starts_with(trimmed));
  const NodeTail tail = SplitNodeLines(log.substr(trimmed.size()), kNodes);
  EXPECT_TRUE(tail.strangers.empty()) << tail.strangers.front();
  for (int n = 0; n < kNodes; ++n) {
    SCOPED_TRACE("node " + std::to_string(n));
    std::vector<unsigned> sorted = tail.numbers[static_cast<std::size_t>(n)];
    std::printf("node %d: %zu lines, %d out of order\n", n, sorted.size(),
                Inversions(sorted));
    std::sort(sorted.begin(), sorted.end());
    std::vector<unsigned> every(nodes[static_cast<std::size_t>(n)]->appended());
    for (unsigned k = 0; k < every.size(); ++k) every[k] = k;
    EXPECT_TRUE(sorted == every) << "each line once: " << OrderFaults(sorted);
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"ACTIVITY.001"});
}

const std::string kCutShort =
    "ERROR!  ACTIVITY.001 was cut short while trimming.  Program Halted!";

// Empties the log in place, as copytruncate or ": >" does, and starts it
// anew.
void CutInPlace(const std::string& fresh) {
  ASSERT_EQ(truncate("ACTIVITY.001", 0), 0);
  std::ofstream out("ACTIVITY.001", std::ios::binary | std::ios::app);
  out << fresh;
}

// A program cuts the log in place at the start, the middle and the end of
// the pass: the run stops before the rename, the new log removed, the log
// as that program left it.
TEST(LiveDirectoryTest, ALogCutInPlaceDuringThePassStopsTheRun) {
  const std::string fresh = "Activity log started anew\r\n";
  const std::uint64_t trimmed = BigLog().Trimmed(kBigKeep).size();
  const struct {
    const char* what;
    std::uint64_t written;  // what the new log holds when it is cut
  } rows[] = {
      {"at the start", 0},
      {"in the middle", trimmed / 2},
      {"at the end", trimmed - 2 * kTransferBufferSize},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", BigLog().text());
    BinaryProcess kestro = StartKestro(kBigRun);
    ASSERT_TRUE(StopWhenWritten(kestro, row.written));
    CutInPlace(fresh);
    kestro.Continue();
    ExpectStop(kestro.Wait(), kCutShort);
    EXPECT_TRUE(Holds("ACTIVITY.001", fresh));
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"ACTIVITY.001", "kestro.err"}));
  }
}

// Holds the small log open, so that a run waits in its final step, and
// waits until the run says so.
class HeldRun {
 public:
  HeldRun() : holder_(HolderOf(O_WRONLY | O_APPEND)) {}

  ::testing::AssertionResult StartAndWait() {
    if (!holder_.WaitUntilOpen()) {
      return ::testing::AssertionFailure() << "the holder could not open";
    }
    kestro_ = std::make_unique<BinaryProcess>(KESTRO_BINARY, kSmallRun);
    if (!WaitUntil([&] {
          return kestro_->ErrSoFar() == WaitingFor(holder_) || kestro_->Ended();
        }) ||
        kestro_->Ended()) {
      return ::testing::AssertionFailure() << "kestro did not wait";
    }
    return ::testing::AssertionSuccess();
  }
  HoldingProcess& holder() { return holder_; }
  BinaryProcess& kestro() { return *kestro_; }

 private:
  HoldingProcess holder_;
  std::unique_ptr<BinaryProcess> kestro_;
};

// The same while the run waits for a holder and copies what reaches the
// log meanwhile.
TEST(LiveDirectoryTest, ALogCutInPlaceDuringTheCatchUpStopsTheRun) {
  ScratchDir dir;
  dir.Write("ACTIVITY.001", SmallLog().text());
  HeldRun run;
  ASSERT_TRUE(run.StartAndWait());
  const std::string fresh = "Activity log started anew\r\n";
  CutInPlace(fresh);
  const BinaryResult result = run.kestro().Wait();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.starts_with(
      WaitingFor(run.holder()) +
      StopLinePrefix(std::filesystem::current_path(), kCutShort)))
      << result.err;
  EXPECT_TRUE(Holds("ACTIVITY.001", fresh));
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"ACTIVITY.001", "kestro.err"}));
}

// A DOS node appends to a log that ends in an end-of-file mark by cutting
// the mark off and writing its line in its place. Done while the run
// copies what reaches the log, the line is in the new log whole, and the
// cut of the mark is no cut in place.
TEST(LiveDirectoryTest, ALineWrittenOverTheEndMarkDuringTheCatchUpIsWhole) {
  ScratchDir dir;
  dir.Write("ACTIVITY.001", SmallLog().text() + "\x1a");
  HeldRun run;
  ASSERT_TRUE(run.StartAndWait());
  const std::string line =
      "NODE 7 LINE A at 2400 bps on " + DateText(0) + "\r\n";
  const int fd = open("ACTIVITY.001", O_RDWR);
  ASSERT_GE(fd, 0);
  const off_t mark = lseek(fd, -1, SEEK_END);
  ASSERT_EQ(ftruncate(fd, mark), 0);
  ASSERT_EQ(pwrite(fd, line.data(), line.size(), mark),
            static_cast<ssize_t>(line.size()));
  close(fd);
  // Copied while it still waits.
  ASSERT_TRUE(WaitUntil([] {
    return ReadAll("ACTIVITY.$$$")
        .ends_with(
            "NODE 7 LINE A"
            " at 2400 bps on " +
            DateText(0) + "\r\n");
  }));
  const std::string waiting = WaitingFor(run.holder());
  EXPECT_TRUE(run.holder().Close());
  const BinaryResult result = run.kestro().Wait();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, waiting);
  EXPECT_TRUE(Holds("ACTIVITY.001", SmallLog().Trimmed(kSmallKeep) + line));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"ACTIVITY.001"});
}

}  // namespace
}  // namespace kestro
