// The real program with standard streams that are closed, full or gone,
// with its address space limited, and interrupted in the middle of a pass:
// it never says "done" when something was lost, and leaves no partial
// ACTIVITY.$$$ behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/generated_log.h"
#include "support/holding_process.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"
#include "support/stop_line.h"
#include "support/wait_until.h"

namespace kestro {
namespace {

using test_support::BinaryProcess;
using test_support::BinaryResult;
using test_support::GeneratedLog;
using test_support::ScratchDir;
using test_support::StopLine;
using test_support::TodaysRecordStart;
using test_support::WaitUntil;

const std::string kRule(79, '-');
const std::string kRenaming =
    "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!";

// What the runs trim: /D30 keeps the last 30 days.
constexpr int kKeep = 30;

const std::vector<std::string> kTrim = {"/D30", "/L1"};

std::string Directory() {
  return std::filesystem::canonical(std::filesystem::current_path()).string();
}

// The process's standard output as the test makes it, in the child just
// before the program starts.
enum class Output { kFullDevice, kClosedPipe };

bool MakeOutput(Output output) {
  if (output == Output::kFullDevice) {
    const int full = open("/dev/full", O_WRONLY);
    return full >= 0 && dup2(full, STDOUT_FILENO) == STDOUT_FILENO;
  }
  int ends[2];
  if (pipe(ends) != 0) return false;
  close(ends[0]);
  return dup2(ends[1], STDOUT_FILENO) == STDOUT_FILENO;
}

class StreamsAndSignalsTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
};

// Some cron and service setups start a program with 0, 1 and 2 closed: no
// file the run opens may take their place and get what is meant for them.
TEST_F(StreamsAndSignalsTest, ClosedStandardStreamsAreNotTakenByTheRunsFiles) {
  const GeneratedLog log(60, 1);
  scratch_.Write("ACTIVITY.001", log.text());
  scratch_.MakeReadOnly("ACTIVITY.001");
  const BinaryResult result = test_support::RunBinary(KESTRO_BINARY, kTrim, [] {
    for (int fd = 0; fd <= 2; ++fd) close(fd);
    return true;
  });
  // A read-only log is trimmed, then cannot be replaced: both files stay.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), log.text());
  EXPECT_EQ(scratch_.Read("ACTIVITY.$$$"), log.Trimmed(kKeep));
  const std::string error_log = scratch_.Read("kestro.err");
  EXPECT_EQ(error_log.substr(0, error_log.find("Date : ")),
            kRule + "\r\n" + kRenaming + "\r\n");
  EXPECT_EQ(error_log.find("kestro:"), std::string::npos);
}

// Output that was asked for and lost is a failure, said on standard error;
// the log is trimmed all the same, and the line says so.
TEST_F(StreamsAndSignalsTest, LostOutputEndsWithAWriteErrorAndExitCode1) {
  struct OutputCase {
    std::vector<std::string> arguments;
    bool trims;
  };
  const OutputCase cases[] = {
      {{"--help"}, false},
      {{"--version"}, false},
      {{"-n", "/D30", "/L1"}, false},
      {{"-v", "/D30", "/L1"}, true},
  };
  const GeneratedLog log(60, 1);
  for (const OutputCase& c : cases) {
    for (const Output output : {Output::kFullDevice, Output::kClosedPipe}) {
      const bool full = output == Output::kFullDevice;
      SCOPED_TRACE(c.arguments.front() + (full ? " to /dev/full" : " to |"));
      ScratchDir dir;
      dir.Write("ACTIVITY.001", log.text());
      const BinaryResult result = test_support::RunBinary(
          KESTRO_BINARY, c.arguments, [output] { return MakeOutput(output); });
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exit_code, 1);
      const std::string reason =
          full ? "No space left on device" : "Broken pipe";
      EXPECT_EQ(result.err, "kestro: write error: " + reason +
                                (c.trims ? "; ACTIVITY.001 was trimmed" : "") +
                                "\n");
      EXPECT_EQ(dir.Read("ACTIVITY.001"),
                c.trims ? log.Trimmed(kKeep) : log.text());
      EXPECT_FALSE(dir.Exists("ACTIVITY.$$$"));
      EXPECT_FALSE(dir.Exists("kestro.err"));
    }
  }
}

// A pass that lasts long enough to be caught in its middle: some 30 MB,
// nearly all of it kept. Built with AddressSanitizer the program is much
// slower, and a tenth of the log takes as long.
#ifdef __SANITIZE_ADDRESS__
constexpr int kBigLogSessionsADay = 25;
#else
constexpr int kBigLogSessionsADay = 250;
#endif

const GeneratedLog& BigLog() {
  static const GeneratedLog log(400, kBigLogSessionsADay);
  return log;
}

// Fills the pipe whose writing end is `fd`, so that the next write to it
// waits until someone reads.
void FillPipe(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  fcntl(fd, F_SETFL, 0);
}

std::uint64_t SizeOf(const char* name) {
  struct stat status;
  return stat(name, &status) == 0 ? static_cast<std::uint64_t>(status.st_size)
                                  : 0;
}

// Stops the run (SIGSTOP) while its pass has written some of ACTIVITY.$$$
// but less than half the log, well before the final step; false when it
// could not be caught there.
bool StopInThePass(BinaryProcess& run, std::uint64_t log_size) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!WaitUntil([] { return SizeOf("ACTIVITY.$$$") > 0; })) return false;
    if (!run.Stop()) return false;
    const std::uint64_t written = SizeOf("ACTIVITY.$$$");
    if (written > 0 && written < log_size / 2) return true;
    run.Continue();
    if (written >= log_size / 2) return false;
  }
  return false;
}

bool DefaultSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
  return true;
}

// As `sort -o` and `sed -i` do: an interrupted run cleans up after itself,
// says so, and still dies of the signal, so that whoever started it knows.
TEST_F(StreamsAndSignalsTest, InterruptInThePassRemovesTheUnfinishedNewLog) {
  const GeneratedLog& log = BigLog();
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      ScratchDir dir;
      dir.Write("ACTIVITY.001", log.text());
      BinaryProcess run(KESTRO_BINARY, {"/D390", "/L1"}, DefaultSignals);
      if (!StopInThePass(run, log.text().size())) {
        // A loaded machine let the pass get past its first half before
        // it was held: another run, from the start.
        run.Signal(SIGKILL);
        run.Continue();
        run.Wait();
        continue;
      }
      caught = true;
      run.Signal(signal_number);
      run.Continue();
      const BinaryResult result = run.Wait();
      EXPECT_EQ(result.signal, signal_number);
      EXPECT_EQ(result.err, "kestro: " + Directory() +
                                ": interrupted; ACTIVITY.001 unchanged\n");
      // The directory as the run found it: the lock file goes too.
      EXPECT_EQ(dir.List(), std::vector<std::string>{"ACTIVITY.001"});
      EXPECT_TRUE(dir.Read("ACTIVITY.001") == log.text());
    }
    EXPECT_TRUE(caught) << "no run was held in the first half of its pass";
  }
}

// A stop keeps its files as it says; a signal during it changes nothing
// more: here both files of the renaming stop stay.
TEST_F(StreamsAndSignalsTest, InterruptAfterAStopLeavesTheFilesAsTheStopSaid) {
  const GeneratedLog log(60, 1);
  scratch_.Write("ACTIVITY.001", log.text());
  scratch_.MakeReadOnly("ACTIVITY.001");
  // Standard error is a pipe that is full, so the run waits on its line
  // for a while; it is held there (SIGSTOP) and the signal comes then.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  FillPipe(ends[1]);
  BinaryProcess run(KESTRO_BINARY, kTrim, [&ends] {
    DefaultSignals();
    return dup2(ends[1], STDERR_FILENO) == STDERR_FILENO;
  });
  close(ends[1]);
  ASSERT_TRUE(WaitUntil([&] { return scratch_.Exists("kestro.err"); }));
  ASSERT_TRUE(run.Stop()) << "the run ended before the signal";
  run.Signal(SIGTERM);
  run.Continue();
  // A bound for a run that hangs on its standard error.
  ASSERT_TRUE(WaitUntil([&] { return run.Ended(); }, std::chrono::seconds(60)));
  const BinaryResult result = run.Wait();
  close(ends[0]);
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(scratch_.Read("ACTIVITY.001"), log.text());
  EXPECT_EQ(scratch_.Read("ACTIVITY.$$$"), log.Trimmed(kKeep));
}

// Everything the pipe whose reading end is `fd` holds, without waiting.
std::string Drain(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string said;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  return said;
}

// A standard stream that nobody reads (a full pipe) never holds a run past
// its bound: the text it does not take is dropped, the run goes on to its
// stop and ends, and kestro.err has the record. Neither the line of a stop,
// nor the holder wait's naming, nor the error-log failure's text on
// standard output may hang it.
TEST_F(StreamsAndSignalsTest, BlockedStreamNeverHoldsTheRunPastItsBound) {
  const GeneratedLog log(60, 1);
  const std::string held_open =
      "ERROR!  ACTIVITY.001 is held open by another program.  Program Halted!";
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    int blocked;  // the stream that is a full pipe
    bool read_only;
    bool held;
    bool error_log_usable;
    std::string message;
    int bound_s;  // how long the run may wait by its options
  } cases[] = {
      {"the stop's line", kTrim, STDERR_FILENO, true, false, true, kRenaming,
       0},
      {"the holder wait",
       {"--wait=2", "/D30", "/L1"},
       STDERR_FILENO,
       false,
       true,
       true,
       held_open,
       2},
      {"the error-log failure on standard output", kTrim, STDOUT_FILENO, true,
       false, false, kRenaming, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.Write("ACTIVITY.001", log.text());
    if (c.read_only) dir.MakeReadOnly("ACTIVITY.001");
    if (!c.error_log_usable) std::filesystem::create_directory("kestro.err");
    std::unique_ptr<test_support::HoldingProcess> holder;
    if (c.held) {
      test_support::HoldingProcess::Options options;
      options.path = "ACTIVITY.001";
      holder = std::make_unique<test_support::HoldingProcess>(options);
      ASSERT_TRUE(holder->WaitUntilOpen());
    }
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FillPipe(ends[1]);
    const std::string filled = Drain(ends[0]);
    FillPipe(ends[1]);
    const auto started = std::chrono::steady_clock::now();
    BinaryProcess run(KESTRO_BINARY, c.arguments, [&ends, &c] {
      return dup2(ends[1], c.blocked) == c.blocked;
    });
    close(ends[1]);
    // A bound for a run that hangs on a stream.
    ASSERT_TRUE(
        WaitUntil([&] { return run.Ended(); }, std::chrono::seconds(60)));
    const auto took = std::chrono::steady_clock::now() - started;
    const BinaryResult result = run.Wait();
    EXPECT_EQ(result.exit_code, 1);
    // The bound and a few seconds, generous for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(c.bound_s + 10));
    EXPECT_EQ(Drain(ends[0]), filled) << "only what filled the pipe";
    close(ends[0]);
    EXPECT_EQ(dir.Read("ACTIVITY.001"), log.text());
    EXPECT_EQ(dir.Exists("ACTIVITY.$$$"), c.read_only);
    if (c.error_log_usable) {
      EXPECT_TRUE(
          dir.Read("kestro.err").starts_with(TodaysRecordStart(c.message)));
    } else {
      // Standard error, which is read, says both lines.
      EXPECT_NE(result.err.find("Writing to the error log"), std::string::npos)
          << result.err;
    }
  }
}

// Under a limit on the address space, wherever memory runs out the run
// ends cleanly: the trim done, or a stop with the log as it was and no
// partial ACTIVITY.$$$, never a crash.
TEST_F(StreamsAndSignalsTest, MemoryRunningOutIsACleanStop) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer needs more address space than any limit";
#else
  const GeneratedLog log(60, 50);
  const std::string out_of_memory =
      "\nkestro: " + Directory() + ": Out of memory: Cannot allocate memory\n";
  bool stopped = false;
  bool trimmed = false;
  for (rlim_t mib = 4; mib <= 96 && !trimmed; ++mib) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    unlink("ACTIVITY.001");
    unlink("kestro.err");
    scratch_.Write("ACTIVITY.001", log.text());
    const BinaryResult result =
        test_support::RunBinary(KESTRO_BINARY, kTrim, [mib] {
          const rlimit limit{mib << 20, mib << 20};
          return setrlimit(RLIMIT_AS, &limit) == 0;
        });
    // Too little to load the program's libraries: the loader's failure.
    if (result.exit_code == 127 &&
        result.err.find("error while loading shared libraries") !=
            std::string::npos) {
      continue;
    }
    ASSERT_EQ(result.signal, 0) << result.err;
    EXPECT_FALSE(scratch_.Exists("ACTIVITY.$$$"));
    if (result.exit_code == 0) {
      trimmed = true;
      EXPECT_EQ(scratch_.Read("ACTIVITY.001"), log.Trimmed(kKeep));
      continue;
    }
    ASSERT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(scratch_.Read("ACTIVITY.001"), log.text());
    const bool recorded = ("\n" + result.err).ends_with(out_of_memory);
    const bool error_log_stop =
        result.out ==
        "\a\nERROR!  Writing to the error log.  Program halted!\n";
    EXPECT_TRUE(recorded || error_log_stop) << result.err;
    if (recorded && scratch_.Exists("kestro.err")) {
      EXPECT_TRUE(scratch_.Read("kestro.err")
                      .starts_with(TodaysRecordStart(
                          "ERROR!  Out of memory.  Program Halted!")));
    }
    stopped = true;
  }
  EXPECT_TRUE(stopped) << "no limit made memory run out";
  EXPECT_TRUE(trimmed) << "no limit let the trim through";
#endif
}

}  // namespace
}  // namespace kestro
