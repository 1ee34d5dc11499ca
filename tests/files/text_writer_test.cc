#include "files/text_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "files/file_failure.h"
#include "files/line_reader.h"
#include "files/syscalls.h"
#include "tests/support/faulty_syscalls.h"
#include "tests/support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::ScratchDir;

constexpr std::size_t kBuffer = 4096;

// What reaches the file, and what the writer reports, when the system takes
// less than asked or refuses: a short write is followed by one for the
// rest, a refusal stops the writing and keeps its reason, and a long
// stretch goes out in pieces no larger than kLargestWrite.
TEST(TextWriterTest, WritesEverythingOrSaysWhyNot) {
  const std::string big(3 * kLargestWrite + 5, 'x');
  const struct {
    const char* label;
    std::function<void(FaultySyscalls&)> fault;
    // What the writing found, the sync left out.
    std::function<FileFailure(TextWriter&)> write;
    std::string content;
    FileFailure failure;
    int writes;
  } cases[] = {
      {"lines gathered into one write",
       [](FaultySyscalls&) {},
       [](TextWriter& w) {
         EXPECT_EQ(w.WriteLine("one"), FileFailure{});
         return w.WriteLine("two");
       },
       "one\r\ntwo\r\n",
       {},
       1},
      {"short write, then the rest",
       [](FaultySyscalls& s) { s.ShortenWrite(1, 4); },
       [](TextWriter& w) {
         EXPECT_EQ(w.WriteLine("one"), FileFailure{});
         return w.WriteBytes("two\r\n");
       },
       "one\r\ntwo\r\n",
       {},
       2},
      {"line longer than the buffer",
       [](FaultySyscalls&) {},
       [](TextWriter& w) {
         return w.WriteLine(std::string(kBuffer + 10, 'y'));
       },
       std::string(kBuffer + 10, 'y') + "\r\n",
       {},
       2},
      {"long stretch in pieces",
       [](FaultySyscalls&) {},
       [&big](TextWriter& w) { return w.WriteBytes(big); },
       big,
       {},
       4},
      {"full disk keeps its reason",
       [](FaultySyscalls& s) { s.FailNth(Call::kWrite, 2, ENOSPC); },
       [&big](TextWriter& w) { return w.WriteBytes(big); },
       big.substr(0, kLargestWrite), FileFailure::System(ENOSPC), 2},
      {"a write that takes nothing",
       [](FaultySyscalls& s) { s.ShortenWrite(1, 0); },
       [](TextWriter& w) { return w.WriteLine("one"); },
       "",
       {FileFinding::kNothingWritten},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    PosixSyscalls real;
    FaultySyscalls syscalls(real);
    c.fault(syscalls);
    const int descriptor =
        ::open("new", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    TextWriter writer;
    writer.Reserve(kBuffer);
    writer.Start(syscalls, descriptor);
    FileFailure failure = c.write(writer);
    if (!failure.failed()) failure = writer.Sync();
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(syscalls.Count(Call::kWrite), c.writes);
    EXPECT_EQ(syscalls.Count(Call::kFsync), c.failure.failed() ? 0 : 1);
    writer.Stop();
    ::close(descriptor);
    EXPECT_EQ(scratch.Read("new"), c.content);
  }
}

}  // namespace
}  // namespace kestro
