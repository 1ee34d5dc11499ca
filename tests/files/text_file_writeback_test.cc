#include <gtest/gtest.h>

#include <string>

#include "files/syscalls.h"
#include "files/text_file.h"
#include "support/faulty_syscalls.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::ScratchDir;

// A large new log starts going to disk while it is written, so that the
// closing fsync does not wait for all of it; the hint never fails a write.
TEST(TextFileWritebackTest, WritebackStartsEveryChunkAndIsOnlyAHint) {
  ScratchDir scratch;
  PosixSyscalls real;
  FaultySyscalls faulty(real);
  faulty.FailFrom(Call::kStartWriteback, 1, EIO);
  FileLayer files(faulty);
  TextFile file;
  ASSERT_EQ(files.CreateTextFile(file, "ACTIVITY.$$$"), FileFailure{});
  // Lines of 100 bytes with CR LF, a megabyte of them at a time.
  std::string lines;
  for (int i = 0; i < 10486; ++i) lines += std::string(98, 'x') + "\r\n";
  const std::size_t pieces = 3 * kWritebackChunk / lines.size() + 1;
  for (std::size_t i = 0; i < pieces; ++i) {
    ASSERT_EQ(files.WriteBytes(file, lines), FileFailure{});
  }
  EXPECT_EQ(files.CloseTextFile(file), FileFailure{});
  EXPECT_EQ(faulty.Count(Call::kStartWriteback), 3);
  EXPECT_EQ(scratch.Read("ACTIVITY.$$$").size(), pieces * lines.size());
}

}  // namespace
}  // namespace kestro
