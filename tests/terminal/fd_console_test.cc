#include "terminal/fd_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "terminal/terminal_output.h"

namespace kestro {
namespace {

using std::chrono::steady_clock;

// A pipe that nobody reads yet, filled to its last byte, with a writing end
// that blocks as standard error does.
class FullPipe {
 public:
  FullPipe() {
    if (pipe(ends_) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    fcntl(ends_[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(ends_[1], block.data(), block.size()) > 0) {
    }
    // The last bytes that fit, so that not even one more is taken.
    while (write(ends_[1], "x", 1) == 1) {
    }
    fcntl(ends_[1], F_SETFL, 0);
  }
  ~FullPipe() {
    close(ends_[0]);
    close(ends_[1]);
  }
  int write_end() const { return ends_[1]; }
  // Reads everything, and what comes after the filling.
  std::string DrainedText() {
    fcntl(ends_[0], F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(ends_[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = text.find_first_not_of('x');
    return end == std::string::npos ? "" : text.substr(end);
  }

 private:
  int ends_[2] = {-1, -1};
};

TEST(WriteWithinTest, ABlockedStreamDropsTheTextOnceTheTimeIsUp) {
  FullPipe pipe;
  const auto started = steady_clock::now();
  EXPECT_EQ(WriteWithin(pipe.write_end(), "kestro: line\n", 200), ETIMEDOUT);
  const auto took = steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(190));
  // Generous for a loaded machine; without a bound it never returns.
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(pipe.DrainedText(), "");
}

// More than a pipe takes in one piece goes whole to a reader.
TEST(WriteWithinTest, TextLargerThanAPipesRoomGoesWholeToAReader) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text(256 * 1024, 'a');
  const pid_t reader = fork();
  if (reader == 0) {
    close(ends[1]);
    std::size_t count = 0;
    bool all_a = true;
    char buffer[4096];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < n; ++i) all_a = all_a && buffer[i] == 'a';
      count += static_cast<std::size_t>(n);
    }
    _exit(all_a && count == 256 * 1024 ? 0 : 1);
  }
  close(ends[0]);
  EXPECT_EQ(WriteWithin(ends[1], text, 60'000), 0);
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(WriteWithinTest, AStreamWithoutReaderIsABrokenPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteWithin(ends[1], "line\n", 1000), EPIPE);
  close(ends[1]);
}

// Once a text was dropped, the next waits no more: a run that says several
// lines to a stream nobody reads loses one bound, not one a line. A text
// that goes whole again brings the wait back.
TEST(FdConsoleTest, ABoundedConsoleWaitsOnceForAStreamThatTakesNothing) {
  FullPipe pipe;
  FdConsole console(pipe.write_end(), false, false, 1000);
  const auto started = steady_clock::now();
  console.Write("first\n");
  const auto first = steady_clock::now() - started;
  console.Write("second\n");
  const auto both = steady_clock::now() - started;
  EXPECT_GE(first, std::chrono::milliseconds(990));
  // A tenth of the bound would do; this much leaves room for a busy machine.
  EXPECT_LT(both - first, std::chrono::milliseconds(900));
  EXPECT_EQ(console.FailedWrite(), ETIMEDOUT);
  EXPECT_EQ(pipe.DrainedText(), "");
  console.Write("third\n");
  EXPECT_EQ(pipe.DrainedText(), "third\n");
}

}  // namespace
}  // namespace kestro
