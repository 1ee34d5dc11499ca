#include <gtest/gtest.h>

#include <string>

#include "support/faulty_syscalls.h"
#include "support/scratch_dir.h"
#include "trim/syscalls.h"
#include "trim/text_file.h"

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
  files.CreateTextFile(file, "ACTIVITY.$$$");
  const std::string line(98, 'x');  // 100 bytes with CR LF
  const std::size_t lines = 3 * kWritebackChunk / 100 + 10;
  for (std::size_t i = 0; i < lines; ++i) files.WriteLine(file, line);
  files.CloseTextFile(file);
  EXPECT_EQ(files.TakeFailureCode(), 0);
  EXPECT_EQ(faulty.Count(Call::kStartWriteback), 3);
  EXPECT_EQ(scratch.Read("ACTIVITY.$$$").size(), lines * 100);
}

}  // namespace
}  // namespace kestro
