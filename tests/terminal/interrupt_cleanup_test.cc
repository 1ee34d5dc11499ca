#include "terminal/interrupt_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::ScratchDir;

constexpr char kLine[] = "kestro: /srv/bbs: interrupted; LOG unchanged\n";

// What the handler would do, on real files, with its line read back from a
// pipe.
struct Outcome {
  bool unfinished_left;
  std::string line;
};

Outcome Interrupt(InterruptCleanup& cleanup, int read_end) {
  cleanup.RemoveUnfinishedFile();
  cleanup.WriteLine();
  char buffer[256];
  const ssize_t n = read(read_end, buffer, sizeof buffer);
  return {access("TEMP", F_OK) == 0,
          n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : ""};
}

// The file goes only while its name still holds the file this run made,
// and the line is said only while the log's name still holds the old log:
// after the rename neither is true.
TEST(InterruptCleanupTest, ActsOnlyOnTheFilesItWasShown) {
  struct CleanupCase {
    const char* what;
    std::function<void(InterruptCleanup&)> arm;
    std::function<void()> meanwhile;
    Outcome expected;
  };
  const auto watching = [](InterruptCleanup& c) {
    c.Arm(kLine);
    c.Watch("TEMP", "LOG");
  };
  const CleanupCase cases[] = {
      {"never armed", [](InterruptCleanup&) {}, [] {}, {true, ""}},
      {"armed before any file is made",
       [](InterruptCleanup& c) { c.Arm(kLine); },
       [] {},
       {true, kLine}},
      {"watching both files", watching, [] {}, {false, kLine}},
      {"the new log put in the old one's place",
       watching,
       [] { ASSERT_EQ(rename("TEMP", "LOG"), 0); },
       {false, ""}},
      {"the temporary name taken by another file",
       watching,
       [] {
         ASSERT_EQ(rename("TEMP", "ASIDE"), 0);
         ScratchDir::WriteHere("TEMP", "someone else's");
       },
       {true, kLine}},
      {"the files let go of by a stop, the log untouched",
       [&](InterruptCleanup& c) {
         watching(c);
         c.ForgetFiles();
       },
       [] {},
       {true, kLine}},
      {"the files let go of after the log was replaced",
       [&](InterruptCleanup& c) {
         watching(c);
         c.ForgetFiles();
       },
       [] { ASSERT_EQ(rename("TEMP", "LOG"), 0); },
       {false, ""}},
      {"disarmed by a stop",
       [&](InterruptCleanup& c) {
         watching(c);
         c.Disarm();
       },
       [] {},
       {true, ""}},
      {"watched before being armed",
       [](InterruptCleanup& c) { c.Watch("TEMP", "LOG"); },
       [] {},
       {true, ""}},
  };
  for (const CleanupCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    scratch.Write("LOG", "old log\r\n");
    scratch.Write("TEMP", "partial new log");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    InterruptCleanup cleanup(ends[1]);
    c.arm(cleanup);
    c.meanwhile();
    const Outcome outcome = Interrupt(cleanup, ends[0]);
    EXPECT_EQ(outcome.unfinished_left, c.expected.unfinished_left);
    EXPECT_EQ(outcome.line, c.expected.line);
    close(ends[0]);
    close(ends[1]);
  }
}

// The lines a run holds back while its display is up go out first, armed
// or not, and only while they are still held.
TEST(InterruptCleanupTest, HeldLinesGoBeforeTheLineWhileTheyAreHeld) {
  constexpr char kHeld[] = "kestro: /srv/bbs: Renaming: read-only log\n";
  struct HeldCase {
    const char* what;
    std::function<void(InterruptCleanup&)> prepare;
    std::string expected;
  };
  const HeldCase cases[] = {
      {"held, never armed", [&](InterruptCleanup& c) { c.HoldBack(kHeld); },
       kHeld},
      {"held and armed",
       [&](InterruptCleanup& c) {
         c.Arm(kLine);
         c.HoldBack(kHeld);
       },
       std::string(kHeld) + kLine},
      {"held, then disarmed",
       [&](InterruptCleanup& c) {
         c.Arm(kLine);
         c.HoldBack(kHeld);
         c.Disarm();
       },
       kHeld},
      {"written by the run since",
       [&](InterruptCleanup& c) {
         c.Arm(kLine);
         c.HoldBack(kHeld);
         c.HoldBack("");
       },
       kLine},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    InterruptCleanup cleanup(ends[1]);
    c.prepare(cleanup);
    cleanup.WriteHeldLines();
    cleanup.WriteLine();
    char buffer[512];
    const ssize_t n = read(ends[0], buffer, sizeof buffer);
    EXPECT_EQ(n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "",
              c.expected);
    close(ends[0]);
    close(ends[1]);
  }
}

// The file that the unfinished work appended to goes back to what it was
// (a new one goes) while the log is still the old one; bytes that another
// program appended behind the run's stay, and the line says so; once the
// new log is in place the file is its lines' only copy and stays.
TEST(InterruptCleanupTest, PutsAnAppendedFileBackOnlyBeforeTheLogIsReplaced) {
  constexpr char kKept[] =
      "kestro: /srv/bbs: interrupted; LOG unchanged; "
      "ARCHIVE keeps lines that the log still holds\n";
  const struct {
    const char* what;
    bool is_new;
    std::string before;  // the file before the run appended "ours"
    std::function<void()> meanwhile;
    std::optional<std::string> left;  // none: the file is gone
    std::string line;
  } cases[] = {
      {"an earlier file", false, "earlier", [] {}, "earlier", kLine},
      {"a new file", true, "", [] {}, std::nullopt, kLine},
      {"another program appended behind", true, "",
       [] { std::ofstream("ARCHIVE", std::ios::app) << "theirs"; },
       "ourstheirs", kKept},
      {"the new log in place", false, "earlier",
       [] { ASSERT_EQ(rename("TEMP", "LOG"), 0); }, "earlierours", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    scratch.Write("LOG", "old log\r\n");
    scratch.Write("TEMP", "partial new log");
    scratch.Write("ARCHIVE", c.before + "ours");
    const int archive = open("ARCHIVE", O_RDWR);
    const int directory = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(archive, 0);
    ASSERT_GE(directory, 0);
    const std::atomic<long long> cut_to{
        static_cast<long long>(c.before.size())};
    const std::atomic<long long> end{
        static_cast<long long>(c.before.size() + 4)};
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    InterruptCleanup cleanup(ends[1]);
    cleanup.Arm(kLine);
    cleanup.Watch("TEMP", "LOG");
    cleanup.RestoreOnInterrupt(InterruptCleanup::Appended{
        archive, directory, "ARCHIVE", c.is_new, &cut_to, &end, kKept});
    c.meanwhile();
    const Outcome outcome = Interrupt(cleanup, ends[0]);
    EXPECT_EQ(outcome.line, c.line);
    EXPECT_EQ(scratch.Exists("ARCHIVE"), c.left.has_value());
    if (c.left) {
      EXPECT_EQ(scratch.Read("ARCHIVE"), *c.left);
    }
    for (const int fd : {archive, directory, ends[0], ends[1]}) close(fd);
  }
}

// A standard error that takes nothing does not hold the handler.
TEST(InterruptCleanupTest, FullStandardErrorLeavesTheLineOut) {
  ScratchDir scratch;
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
  InterruptCleanup cleanup(ends[1]);
  cleanup.Arm(kLine);
  cleanup.HoldBack(std::string(8192, 'h'));
  cleanup.WriteHeldLines();
  cleanup.WriteLine();
  std::string all;
  char buffer[8192];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
    all.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(all.find("interrupted"), std::string::npos);
  EXPECT_EQ(all.find('h'), std::string::npos);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace kestro
