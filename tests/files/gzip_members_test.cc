#include "files/gzip_members.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/file_failure.h"
#include "files/syscalls.h"
#include "tests/support/faulty_syscalls.h"
#include "tests/support/gunzip.h"
#include "tests/support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::Gunzip;
using test_support::ScratchDir;

// Log-like text that does not repeat exactly, so that pieces compress to
// different sizes.
std::string LogText(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += "CALLER " + std::to_string(random() % 100000) +
            " at 2400 bps on 08/0" + std::to_string(random() % 9 + 1) +
            "/91\r\n";
  }
  text.resize(size);
  return text;
}

class GzipMembersTest : public ::testing::Test {
 protected:
  int Create() {
    return posix_.Open("archive.gz", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }

  PosixSyscalls posix_;
  ScratchDir scratch_;
};

// Whatever the workers and however the bytes come, the file is gzip
// members that give back exactly the bytes added, in order: one member a
// piece, a new one after each flush, none for a flush with nothing added.
TEST_F(GzipMembersTest, MembersGiveBackEveryByteInOrder) {
  const std::string big = LogText(2 * kGzipPieceSize + 12345, 1);
  const struct {
    const char* label;
    std::vector<std::string> flushes;  // what each flush follows
    int members;
  } cases[] = {
      {"nothing at all", {}, 0},
      {"a flush with nothing added", {""}, 0},
      {"one short piece", {"A bps on 08/09/91\r\n"}, 1},
      {"two flushes, two members", {"first\r\n", "second\n"}, 2},
      {"an empty flush between two adds", {"one\r\n", "", "two\r\n"}, 2},
      {"more than two pieces' worth", {big}, 3},
  };
  for (const int workers : {0, 3}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", workers " +
                   std::to_string(workers));
      const int fd = Create();
      ASSERT_GE(fd, 0);
      std::string added;
      {
        GzipMembers members(posix_, fd, 6, workers);
        for (const std::string& bytes : c.flushes) {
          // In uneven bites, across the pieces' edges.
          for (std::size_t at = 0; at < bytes.size(); at += 1000003) {
            ASSERT_EQ(members.Add(std::string_view(bytes).substr(at, 1000003)),
                      FileFailure{});
          }
          ASSERT_EQ(members.Flush(), FileFailure{});
          added += bytes;
        }
        EXPECT_EQ(members.bytes_in(), added.size());
        EXPECT_EQ(members.bytes_out(),
                  static_cast<std::uint64_t>(lseek(fd, 0, SEEK_CUR)));
      }
      close(fd);
      const auto unzipped = Gunzip(scratch_.Read("archive.gz"));
      ASSERT_TRUE(unzipped.has_value());
      EXPECT_EQ(unzipped->bytes, added);
      EXPECT_EQ(unzipped->members, c.members);
    }
  }
}

// Members are appended behind what the file holds: an archive that grows
// over many runs is one gzip file.
TEST_F(GzipMembersTest, AppendsBehindEarlierMembers) {
  std::string all;
  for (const char* night : {"night one\r\n", "night two\r\n", "three\r\n"}) {
    const int fd =
        posix_.Open("archive.gz", O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    GzipMembers members(posix_, fd, 6, 2);
    EXPECT_EQ(members.Add(night), FileFailure{});
    EXPECT_EQ(members.Flush(), FileFailure{});
    close(fd);
    all += night;
  }
  const auto unzipped = Gunzip(scratch_.Read("archive.gz"));
  ASSERT_TRUE(unzipped.has_value());
  EXPECT_EQ(unzipped->bytes, all);
  EXPECT_EQ(unzipped->members, 3);
}

// A write the system refuses, or one that takes nothing, ends the writing
// with its reason; no member behind it is written, and the file holds only
// the whole members written before.
TEST_F(GzipMembersTest, AFailedWriteStopsTheWritingWithItsReason) {
  const std::string first = LogText(1000, 2);
  const std::string second = LogText(3 * kGzipPieceSize, 3);
  const struct {
    const char* label;
    std::function<void(FaultySyscalls&, int)> fault;  // from the nth write
    FileFailure failure;
  } cases[] = {
      {"refused, disk full",
       [](FaultySyscalls& f, int nth) {
         f.FailFrom(Call::kWrite, nth, ENOSPC);
       },
       FileFailure::System(ENOSPC)},
      {"refused, input/output error",
       [](FaultySyscalls& f, int nth) { f.FailFrom(Call::kWrite, nth, EIO); },
       FileFailure::System(EIO)},
      {"takes nothing",
       [](FaultySyscalls& f, int nth) { f.ShortenWrite(nth, 0); },
       FileFailure::System(ENOSPC)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FaultySyscalls faulty(posix_);
    const int fd = Create();
    ASSERT_GE(fd, 0);
    {
      GzipMembers members(faulty, fd, 6, 3);
      ASSERT_EQ(members.Add(first), FileFailure{});
      ASSERT_EQ(members.Flush(), FileFailure{});
      const int failing = faulty.Count(Call::kWrite) + 1;
      c.fault(faulty, failing);
      FileFailure failure = members.Add(second);
      if (!failure.failed()) failure = members.Flush();
      EXPECT_EQ(failure, c.failure);
      // The failed write was the last one: the members held behind it
      // were dropped.
      EXPECT_EQ(faulty.Count(Call::kWrite), failing);
    }
    close(fd);
    const auto unzipped = Gunzip(scratch_.Read("archive.gz"));
    ASSERT_TRUE(unzipped.has_value());
    EXPECT_EQ(unzipped->bytes, first);
  }
}

}  // namespace
}  // namespace kestro
