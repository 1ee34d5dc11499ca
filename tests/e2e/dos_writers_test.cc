// DOS programs writing to the log while the real program trims it, back to
// back: they open the log by name, take its size and write there (no
// O_APPEND), some over the end-of-file mark. Every line they write must be
// in the log whole, once and in order, with no end-of-file mark inside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/appending_node.h"
#include "support/generated_log.h"
#include "support/local_dates.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace kestro {
namespace {

using test_support::AppendingNode;
using test_support::BinaryResult;
using test_support::DateText;
using test_support::GeneratedLog;
using test_support::NodeWrites;
using test_support::RunBinary;
using test_support::ScratchDir;
using test_support::WaitUntil;

constexpr char kMark = '\x1a';

// About 20 MB over 400 days, trimmed with /D390, so that each run copies
// most of it; a tenth of it built with AddressSanitizer, which is some
// twenty times slower.
#ifdef __SANITIZE_ADDRESS__
constexpr int kSessionsADay = 20;
#else
constexpr int kSessionsADay = 200;
#endif
constexpr int kKeep = 390;
const std::vector<std::string> kTrim = {"/D390", "/L1"};

const GeneratedLog& Log() {
  static const GeneratedLog log(400, kSessionsADay);
  return log;
}

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string WriterLine(unsigned k) {
  return "NODE 9 line " + std::to_string(k) + " connected at 2400 bps on " +
         DateText(0);
}

// What is wrong with the writer's lines behind `kept` in `log`, the first
// few faults named; empty when the log holds the lines 0 to count - 1,
// each whole, once and in order, and an end-of-file mark at most at its
// very end.
std::string LineFaults(const std::string& log, const std::string& kept,
                       unsigned count) {
  if (!log.starts_with(kept)) return "the kept sessions are not as they were";
  std::string tail = log.substr(kept.size());
  std::string faults;
  int shown = 0;
  const auto fault = [&](const std::string& what) {
    if (shown++ < 6) faults += what + "; ";
  };
  if (tail.ends_with(kMark)) tail.pop_back();
  if (const std::size_t marks = std::count(tail.begin(), tail.end(), kMark)) {
    fault(std::to_string(marks) + " end-of-file marks inside");
  }
  unsigned next = 0;
  for (std::size_t at = 0; at < tail.size();) {
    std::size_t end = tail.find("\r\n", at);
    if (end == std::string::npos) end = tail.size();
    const std::string text = tail.substr(at, end - at);
    at = end + 2;
    if (next < count && text == WriterLine(next)) {
      ++next;
      continue;
    }
    unsigned k = 0;
    if (std::sscanf(text.c_str(), "NODE 9 line %u ", &k) == 1 &&
        text == WriterLine(k)) {
      fault("line " + std::to_string(k) + " where line " +
            std::to_string(next) + " belongs");
      next = k + 1;
    } else {
      std::string shown_text;
      for (const char c : text) {
        shown_text += c == kMark ? std::string("^Z") : std::string(1, c);
      }
      fault("a fragment \"" + shown_text + "\" after line " +
            std::to_string(next) + " - 1");
    }
  }
  if (next != count) {
    fault("the last line is " + std::to_string(next) + " - 1, not " +
          std::to_string(count) + " - 1");
  }
  return faults;
}

struct Writer {
  const char* what;
  NodeWrites how;
};

// A writer a line every 100 microseconds, as busy as DOSBox running a
// batch of `echo >>`, and trims one after another while it writes.
TEST(DosWritersTest, EveryLineIsKeptWholeOnceAndInOrderThroughTrims) {
  constexpr int kRuns = 80;
  const Writer rows[] = {
      {"at the size it takes", NodeWrites::kAtTheSize},
      {"over the end-of-file mark", NodeWrites::kOverTheEndMark},
  };
  for (const Writer& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", Log().text());
    AppendingNode writer("ACTIVITY.001", WriterLine,
                         std::chrono::microseconds(100), {}, row.how);
    ASSERT_TRUE(WaitUntil([&] { return writer.appended() > 0; }));
    for (int run = 0; run < kRuns; ++run) {
      const BinaryResult result = RunBinary(KESTRO_BINARY, kTrim);
      ASSERT_EQ(result.exit_code, 0) << "run " << run << ": " << result.err;
      EXPECT_EQ(result.out, "");
    }
    const unsigned at_end = writer.appended();
    ASSERT_TRUE(WaitUntil([&] { return writer.appended() >= at_end + 20; }));
    ASSERT_TRUE(writer.Stop());
    std::printf("%s: %u lines over %d runs\n", row.what, writer.appended(),
                kRuns);
    EXPECT_EQ(writer.failed_opens(), 0u);
    EXPECT_EQ(LineFaults(ReadAll("ACTIVITY.001"), Log().Trimmed(kKeep),
                         writer.appended()),
              "");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"ACTIVITY.001"});
  }
}

// Where Debian's dosbox is, or empty.
std::string DosboxPath() {
  for (const char* path : {"/usr/bin/dosbox", "/usr/games/dosbox"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// DOSBox, without a window or sound, running a batch in the current
// directory mounted as C:, with a home of its own for its settings.
class DosboxBatch {
 public:
  DosboxBatch(const std::string& dosbox, const std::string& batch,
              const std::string& home) {
    const std::string directory = std::filesystem::current_path().string();
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setenv("HOME", home.c_str(), 1);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      const std::string mount = "mount c " + directory;
      execl(dosbox.c_str(), "dosbox", "-noconsole", "-c", mount.c_str(), "-c",
            "c:", "-c", batch.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~DosboxBatch() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  DosboxBatch(const DosboxBatch&) = delete;
  DosboxBatch& operator=(const DosboxBatch&) = delete;

  // Whether it has ended, and then whether it exited with 0.
  bool Ended(bool& clean) {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return true;
  }

 private:
  pid_t pid_ = -1;
};

// A real DOS program's appends: DOSBox runs a batch of `echo ... >>` lines
// (it opens the log by name for each, takes its size and writes there)
// while trims follow one another until the batch has ended.
TEST(DosWritersTest, DosboxEchoLinesAreKeptWholeOnceAndInOrderThroughTrims) {
  const std::string dosbox = DosboxPath();
  if (dosbox.empty()) GTEST_SKIP() << "dosbox is not installed";
  constexpr unsigned kLines = 30000;
  ScratchDir home;
  ScratchDir dir;
  dir.Write("ACTIVITY.001", Log().text());
  std::string batch;
  for (unsigned k = 0; k < kLines; ++k) {
    batch += "echo " + WriterLine(k) + " >> ACTIVITY.001\r\n";
  }
  batch += "exit\r\n";
  dir.Write("APPEND.BAT", batch);
  DosboxBatch writer(dosbox, "APPEND.BAT", home.path().string());
  int runs = 0;
  bool clean = false;
  const auto started = std::chrono::steady_clock::now();
  while (!writer.Ended(clean)) {
    ASSERT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::minutes(4))
        << "DOSBox did not end its batch";
    const BinaryResult result = RunBinary(KESTRO_BINARY, kTrim);
    ASSERT_EQ(result.exit_code, 0) << "run " << runs << ": " << result.err;
    ++runs;
  }
  ASSERT_TRUE(clean) << "DOSBox failed";
  std::printf("%u lines over %d runs\n", kLines, runs);
  ASSERT_GT(runs, 0);
  EXPECT_EQ(LineFaults(ReadAll("ACTIVITY.001"), Log().Trimmed(kKeep), kLines),
            "");
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"ACTIVITY.001", "APPEND.BAT"}));
}

}  // namespace
}  // namespace kestro
