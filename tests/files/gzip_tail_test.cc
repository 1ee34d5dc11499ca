/*
 * Builds gzip archives in memory, writes each to a scratch file and checks what the walk reports
 * about its end. A table pairs the bytes of an archive with the expected kind of tail and the
 * offset where the last whole member ends. A second test makes a read fail and expects that error
 * back. Both go through one helper, which takes the system calls as a parameter so that faults can
 * be put in.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "files/archive_walk.h"
#include "files/file_failure.h"
#include "files/syscalls.h"
#include "tests/support/faulty_syscalls.h"
#include "tests/support/gunzip.h"
#include "tests/support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::GzipMember;
using test_support::ScratchDir;

// Bytes that hardly compress, so that a member spans several reads.
std::string Noise(std::size_t size) {
  // The fixed seed gives the same bytes on every run, so a failing case can be repeated.
  std::mt19937 random(7);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

// The file is opened and closed directly, not through `syscalls`, so injected faults and their
// counts touch only the walk. `failure` is overwritten on each call.
GzipTail Examine(Syscalls& syscalls, const std::string& bytes,
                 FileFailure& failure) {
  ScratchDir scratch;
  scratch.Write("archive.gz", bytes);
  const int fd = open("archive.gz", O_RDONLY);
  EXPECT_GE(fd, 0);
  const ArchiveWalk walk = WalkArchive(syscalls, fd, bytes.size());
  close(fd);
  failure = walk.failure;
  return walk.tail;
}

// Whatever a killed append or a power cut leaves behind the last whole
// member is found, and where that member ends; bytes that never were a
// member are told apart.
TEST(GzipTailTest, FindsWhereTheLastWholeMemberEnds) {
  const std::string first = GzipMember("CALLER 1 at 2400 bps on 12/01/26\r\n");
  const std::string second = GzipMember(std::string(5000, 'x') + "\r\n");
  const std::string big = GzipMember(Noise(3 * 1024 * 1024 + 17));
  const std::string whole = first + second;
  std::string broken = second;
  // Flipping bits in two neighbouring bytes keeps the length, so the damage shows only in the
  // content. The table expects such a member to count as cut short, with the end left at the
  // member before it.
  broken[broken.size() / 2] ^= 0x55;
  broken[broken.size() / 2 + 1] ^= 0x55;
  // `whole_end` is 0 when no whole member comes first. Nine bytes of a next member are less than
  // the ten-byte gzip header, so the end stays at `whole.size()`.
  const struct {
    const char* label;
    std::string bytes;
    GzipTail::Kind kind;
    std::uint64_t whole_end;
  } cases[] = {
      {"one member", first, GzipTail::Kind::kWhole, first.size()},
      {"two members", whole, GzipTail::Kind::kWhole, whole.size()},
      {"a member over several reads", first + big, GzipTail::Kind::kWhole,
       first.size() + big.size()},
      {"the next member cut short", whole + second.substr(0, 9),
       GzipTail::Kind::kCutShort, whole.size()},
      {"only the magic of the next", whole + second.substr(0, 1),
       GzipTail::Kind::kCutShort, whole.size()},
      {"a long member cut short", first + big.substr(0, big.size() - 100),
       GzipTail::Kind::kCutShort, first.size()},
      {"zeros where the next member would be", whole + std::string(4096, '\0'),
       GzipTail::Kind::kCutShort, whole.size()},
      {"nothing but zeros", std::string(100, '\0'), GzipTail::Kind::kCutShort,
       0},
      {"a member broken in its middle", first + broken,
       GzipTail::Kind::kCutShort, first.size()},
      {"text behind the members", whole + "someone's note\n",
       GzipTail::Kind::kForeign, whole.size()},
      {"zeros, then more", whole + std::string(10, '\0') + "x",
       GzipTail::Kind::kForeign, whole.size()},
      {"no gzip at all", "plain text\n", GzipTail::Kind::kForeign, 0},
  };
  PosixSyscalls posix;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FileFailure failure;
    const GzipTail tail = Examine(posix, c.bytes, failure);
    // A cut or foreign tail is a finding, not a failure, so this holds for every row.
    EXPECT_FALSE(failure.failed());
    EXPECT_EQ(tail.kind, c.kind);
    EXPECT_EQ(tail.whole_end, c.whole_end);
  }
}

TEST(GzipTailTest, AFailedReadIsReturned) {
  PosixSyscalls posix;
  FaultySyscalls faulty(posix);
  // The very first positioned read fails, before any byte of the archive is seen.
  faulty.FailNth(Call::kPread, 1, EIO);
  FileFailure failure;
  Examine(faulty, GzipMember("x\r\n"), failure);
  EXPECT_EQ(failure, FileFailure::System(EIO));
}

}  // namespace
}  // namespace kestro
