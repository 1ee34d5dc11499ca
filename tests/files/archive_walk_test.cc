/*
 * Builds gzip archives in memory, harms some of them with changed bytes or cuts, and checks what
 * WalkArchive and InflateMembers report. RecordedRun makes the bytes of one run, Walk puts an
 * archive in a scratch file and walks it, and Shape and ExpectEndToEnd reduce the result to
 * something a table can compare. Inflate does the like for InflateMembers and collects the bytes
 * handed to its callback. The walk goes by headers and recorded lengths, so it can pass over
 * damage that inflating then reports. The last test walks and inflates what GzipMembers itself
 * wrote, which ties the hand-built archives to the real writer.
 */
#include "files/archive_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "files/gzip_members.h"
#include "files/run_record.h"
#include "files/syscalls.h"
#include "tests/support/faulty_syscalls.h"
#include "tests/support/gunzip.h"
#include "tests/support/recorded_member.h"
#include "tests/support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::GzipMember;
using test_support::RecordedMember;
using test_support::ScratchDir;

// Walk gives kLog as the log the archive belongs to. kOtherLog has the same board and differs in
// the name alone, so the name must be enough to tell a foreign record.
const GzipRecord kLog{"ACTIVITY.001", "/srv/bbs"};
const GzipRecord kOtherLog{"ACTIVITY.002", "/srv/bbs"};
constexpr RunIdentity kFirstRun{1798761600000000, 100};
constexpr RunIdentity kSecondRun{1798848000000000, 200};

// The seed is fixed, so a given size gives the same bytes on each call and two calls can be
// compared. Random bytes hardly compress, which keeps a member about as large as its piece.
std::string Noise(std::size_t size) {
  std::mt19937 random(7);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

// A run's members as the archive writes them: one a piece, then, when the
// run was closed, the empty member with its totals.
std::string RecordedRun(RunIdentity run, const std::vector<std::string>& pieces,
                        bool closed = true, const GzipRecord& log = kLog) {
  std::string bytes;
  RunTotals totals;
  std::uint32_t index = 0;
  for (const std::string& piece : pieces) {
    // Index 0 carries kFirst and the later pieces carry no flag. The closing member is not made
    // here, so an unclosed run has no kLast anywhere.
    const MemberRecord record{
        index == 0 ? MemberRecord::kFirst : std::uint8_t{0}, run, index, 0};
    bytes += RecordedMember(piece, &log, &record);
    totals.bytes += piece.size();
    ++index;
  }
  // Leaving here gives exactly the bytes that stand before the closing member, which the tests
  // also use to find the offset where that member starts.
  if (!closed) return bytes;
  // The closing member takes the next index and counts itself: two pieces have indexes 0 and 1,
  // the last member has 2, and the totals say 3 members.
  const MemberRecord last{MemberRecord::kLast, run, index, 0};
  totals.members = index + 1;
  // The compressed total includes the closing member that holds it, so that member is built once
  // to be measured and again with the sum filled in. This is right only as long as its length does
  // not depend on the total's value.
  totals.compressed =
      bytes.size() + RecordedMember("", &log, &last, &totals).size();
  return bytes + RecordedMember("", &log, &last, &totals);
}

// The file is opened and closed directly, not through the syscalls passed in, so injected faults
// and call counts concern the walk alone. The bare name is found because the scratch directory is
// the working directory while scratch lives.
ArchiveWalk Walk(Syscalls& syscalls, const std::string& bytes) {
  ScratchDir scratch;
  scratch.Write("archive.gz", bytes);
  const int fd = open("archive.gz", O_RDONLY);
  EXPECT_GE(fd, 0);
  ArchiveWalk walk = WalkArchive(syscalls, fd, bytes.size(), &kLog);
  close(fd);
  return walk;
}

// The runs in brief: R for a recorded run, O for members that record
// none, F for filler; the number of members; + where the totals are.
std::string Shape(const ArchiveWalk& walk) {
  // An old member followed by a closed run of two pieces gives "O1 R3+": the closing member is
  // counted too. An archive with no runs gives an empty string.
  std::string shape;
  for (const ArchiveRun& run : walk.runs) {
    if (!shape.empty()) shape += ' ';
    shape += run.kind == ArchiveRun::Kind::kRecorded    ? 'R'
             : run.kind == ArchiveRun::Kind::kOldFormat ? 'O'
                                                        : 'F';
    shape += std::to_string(run.members.size());
    if (run.totals) shape += '+';
  }
  return shape;
}

// The runs and their members lie end to end from the file's start to
// where its whole members end.
void ExpectEndToEnd(const ArchiveWalk& walk) {
  // One running offset is held against both the runs and their members, so a gap or an overlap of
  // a single byte fails at the next comparison. With no runs it stays 0, and whole_end must then
  // be 0 as well.
  std::uint64_t at = 0;
  for (const ArchiveRun& run : walk.runs) {
    EXPECT_EQ(run.begin, at);
    for (const WalkedMember& member : run.members) {
      EXPECT_EQ(member.offset, at);
      at += member.length;
    }
    EXPECT_EQ(run.end, at);
  }
  EXPECT_EQ(at, walk.tail.whole_end);
}

TEST(ArchiveWalkTest, FindsTheRunsAndHowTheFileEnds) {
  const std::string a =
      RecordedRun(kFirstRun, {"CALLER 1\r\n", "CALLER 2\r\n"});
  const std::string b = RecordedRun(kSecondRun, {Noise(5000)});
  const std::string old =
      RecordedMember("OLD 1\r\n", &kLog) + RecordedMember("OLD 2\r\n", &kLog);
  const std::string unfinished =
      RecordedRun(kSecondRun, {"CALLER 3\r\n", "CALLER 4\r\n"}, false);
  std::string wrong_length = a;
  // The first member says it is 3 bytes longer than it is.
  wrong_length[kRecordedLengthOffset] =
      static_cast<char>(wrong_length[kRecordedLengthOffset] + 3);
  std::string newer = a;
  newer[16] = 2;  // the first member's run record is of a version to come
  std::string last_broken = a;
  // A gzip member ends in four bytes of CRC and four of length, so the fifth byte from the end
  // belongs to the CRC. The closing member's data stay intact and its check alone fails.
  last_broken[last_broken.size() - 5] ^= 0x55;  // in the last trailer
  // The offset at which the closing member of a starts. It is where the whole members end once
  // that member is cut or broken.
  const std::size_t a_last =
      RecordedRun(kFirstRun, {"CALLER 1\r\n", "CALLER 2\r\n"}, false).size();
  // whole_end is the end of the last whole member, and what lies behind it decides the kind. Zeros
  // alone or the start of a member count as cut short, while text, or zeros with an "x" after
  // them, is foreign. A run that loses its closing member loses its totals too, so "R3+" becomes
  // "R2". A first member whose record is not accepted becomes a run of its own, and the two behind
  // it remain "R2+".
  const struct {
    const char* label;
    std::string bytes;
    const char* shape;
    GzipTail::Kind kind;
    std::uint64_t whole_end;
    const char* other_record;
  } cases[] = {
      {"one run", a, "R3+", GzipTail::Kind::kWhole, a.size(), ""},
      {"two runs", a + b, "R3+ R2+", GzipTail::Kind::kWhole,
       a.size() + b.size(), ""},
      {"members from before runs were recorded", old, "O2",
       GzipTail::Kind::kWhole, old.size(), ""},
      {"old members, then runs", old + a + b, "O2 R3+ R2+",
       GzipTail::Kind::kWhole, old.size() + a.size() + b.size(), ""},
      {"another program's member between runs", a + GzipMember("x") + b,
       "R3+ O1 R2+", GzipTail::Kind::kWhole,
       a.size() + GzipMember("x").size() + b.size(), ""},
      {"filler between runs", a + EmptyMembers(100) + b, "R3+ F1 R2+",
       GzipTail::Kind::kWhole, a.size() + 100 + b.size(), ""},
      {"another log's old member", RecordedMember("x", &kOtherLog) + a,
       "O1 R3+", GzipTail::Kind::kWhole,
       RecordedMember("x", &kOtherLog).size() + a.size(),
       "ACTIVITY.002 of /srv/bbs"},
      {"another log's run", a + RecordedRun(kSecondRun, {"x"}, true, kOtherLog),
       "R3+ R2+", GzipTail::Kind::kWhole,
       a.size() + RecordedRun(kSecondRun, {"x"}, true, kOtherLog).size(),
       "ACTIVITY.002 of /srv/bbs"},
      {"a run left unfinished", a + unfinished, "R3+ R2",
       GzipTail::Kind::kWhole, a.size() + unfinished.size(), ""},
      {"the run's last member cut short", a.substr(0, a.size() - 4), "R2",
       GzipTail::Kind::kCutShort, a_last, ""},
      {"the last member's trailer wrong", last_broken, "R2",
       GzipTail::Kind::kCutShort, a_last, ""},
      {"a data member cut short", a + b.substr(0, b.size() / 2), "R3+",
       GzipTail::Kind::kCutShort, a.size(), ""},
      {"only the next header's start", a + b.substr(0, 9), "R3+",
       GzipTail::Kind::kCutShort, a.size(), ""},
      {"only the magic's first byte", a + b.substr(0, 1), "R3+",
       GzipTail::Kind::kCutShort, a.size(), ""},
      {"zeros behind the members", a + std::string(4096, '\0'), "R3+",
       GzipTail::Kind::kCutShort, a.size(), ""},
      {"nothing but zeros", std::string(100, '\0'), "",
       GzipTail::Kind::kCutShort, 0, ""},
      {"text behind the members", a + "someone's note\n", "R3+",
       GzipTail::Kind::kForeign, a.size(), ""},
      {"zeros, then more", a + std::string(10, '\0') + "x", "R3+",
       GzipTail::Kind::kForeign, a.size(), ""},
      // Inflated to find its end, it no longer counts as the run's.
      {"a recorded length that is wrong", wrong_length, "O1 R2+",
       GzipTail::Kind::kWhole, a.size(), ""},
      {"a run record of a version to come", newer, "O1 R2+",
       GzipTail::Kind::kWhole, a.size(), ""},
  };
  PosixSyscalls posix;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ArchiveWalk walk = Walk(posix, c.bytes);
    // A cut or foreign tail is a finding about the file and goes in walk.tail; failure is kept for
    // reads that went wrong.
    EXPECT_FALSE(walk.failure.failed());
    EXPECT_EQ(Shape(walk), c.shape);
    EXPECT_EQ(walk.tail.kind, c.kind);
    EXPECT_EQ(walk.tail.whole_end, c.whole_end);
    EXPECT_EQ(walk.tail.other_record, c.other_record);
    ExpectEndToEnd(walk);
  }
}

// What a run records comes back whole: its identity, whose log it is, its
// members' places and its totals; only a run with every member is
// complete.
TEST(ArchiveWalkTest, GivesEachRunItsRecords) {
  const std::string old = RecordedMember("OLD 1\r\n", &kLog);
  const std::string a =
      RecordedRun(kFirstRun, {"CALLER 1\r\n", "CALLER 2\r\n"});
  const std::string unfinished =
      RecordedRun(kSecondRun, {"CALLER 3\r\n"}, false);
  PosixSyscalls posix;
  const ArchiveWalk walk = Walk(posix, old + a + unfinished);
  // An assertion that ends the test, since the lines below index the runs.
  ASSERT_EQ(walk.runs.size(), 3u);

  const ArchiveRun& first = walk.runs[0];
  EXPECT_EQ(first.kind, ArchiveRun::Kind::kOldFormat);
  EXPECT_EQ(first.log_name, "ACTIVITY.001");
  EXPECT_EQ(first.board, "/srv/bbs");
  // An old member still names its log and board, but without totals its run cannot count as
  // complete.
  EXPECT_FALSE(first.totals);
  EXPECT_FALSE(first.Complete());

  const ArchiveRun& run = walk.runs[1];
  EXPECT_EQ(run.identity, kFirstRun);
  EXPECT_EQ(run.log_name, "ACTIVITY.001");
  EXPECT_EQ(run.board, "/srv/bbs");
  ASSERT_EQ(run.members.size(), 3u);
  EXPECT_EQ(run.members[0].flags, MemberRecord::kFirst);
  EXPECT_EQ(run.members[1].flags, 0);
  EXPECT_EQ(run.members[2].flags, MemberRecord::kLast);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(run.members[i].index, i);
  ASSERT_TRUE(run.totals);
  // Each of the two pieces is 10 bytes with its line end, which makes 20; the empty closing member
  // adds to the member count but not to the bytes.
  EXPECT_EQ(run.totals->bytes, 20u);
  EXPECT_EQ(run.totals->members, 3u);
  // The run's own size, without the old member ahead of it in the file.
  EXPECT_EQ(run.totals->compressed, a.size());
  EXPECT_TRUE(run.Complete());

  EXPECT_EQ(walk.runs[2].identity, kSecondRun);
  EXPECT_FALSE(walk.runs[2].Complete());
}

// Members whose records are out of order are not taken for one run.
TEST(ArchiveWalkTest, SplitsRunsWhoseMembersDoNotFollowOn) {
  // Each record breaks the sequence in another way: index 2 comes where 1 was due, then a first
  // member starts over under the same identity, then index 1 follows 0 but under another run's
  // identity.
  const MemberRecord first{MemberRecord::kFirst, kFirstRun, 0, 0};
  const MemberRecord skipped{0, kFirstRun, 2, 0};
  const MemberRecord again{MemberRecord::kFirst, kFirstRun, 0, 0};
  const MemberRecord other{0, kSecondRun, 1, 0};
  PosixSyscalls posix;
  const ArchiveWalk walk =
      Walk(posix, RecordedMember("a", &kLog, &first) +
                      RecordedMember("b", &kLog, &skipped) +
                      RecordedMember("c", &kLog, &again) +
                      RecordedMember("d", &kLog, &other));
  EXPECT_EQ(Shape(walk), "R1 R1 R1 R1");
  for (const ArchiveRun& run : walk.runs) EXPECT_FALSE(run.Complete());
}

// The walk passes over a recorded member by its length: the data of any
// member but the last are never read, however large.
TEST(ArchiveWalkTest, ReadsOnlyTheHeadersAndTheLastMember) {
  // Three pieces of 3 MiB that do not compress, so the members are large enough that reading them
  // whole would show in the number of reads.
  const std::string a =
      RecordedRun(kFirstRun, {Noise(3 << 20), Noise(3 << 20), Noise(3 << 20)});
  std::string damaged = a;
  // The middle of the file is near 4.5 MiB, and the second member spans roughly 3 to 6 MiB.
  damaged[a.size() / 2] ^= 0x55;  // inside the second member's data
  PosixSyscalls posix;
  FaultySyscalls faulty(posix);
  const ArchiveWalk walk = Walk(faulty, damaged);
  EXPECT_EQ(Shape(walk), "R4+");
  EXPECT_EQ(walk.tail.kind, GzipTail::Kind::kWhole);
  // A header read and a look at where each member ends; the last member
  // is small and read with its header.
  EXPECT_LE(faulty.Count(Call::kPread), 2 * 4);

  // Inflating finds the damage the walk passed over.
  FileFailure failure;
  ScratchDir scratch;
  scratch.Write("archive.gz", damaged);
  const int fd = open("archive.gz", O_RDONLY);
  // Inflating has to go through the data, and no callback is given because the verdict is all that
  // is wanted here.
  const MemberInflation inflation =
      InflateMembers(posix, fd, 0, damaged.size(), {});
  close(fd);
  EXPECT_EQ(inflation.kind, MemberInflation::Kind::kDamaged);
  // The offset is where the damaged member starts, as the walk placed it, and not the position of
  // the changed byte.
  EXPECT_EQ(inflation.offset, walk.runs[0].members[1].offset);
}

TEST(ArchiveWalkTest, AFailedReadIsTheWalksFailure) {
  const std::string file = RecordedRun(kFirstRun, {Noise(10000), "a"}) +
                           RecordedRun(kSecondRun, {"b"});
  // The faulty layer is made anew each round, so its count starts again. The walk must make at
  // least three reads of this file, or the last round would find no failure.
  for (const int nth : {1, 2, 3}) {
    SCOPED_TRACE(nth);
    PosixSyscalls posix;
    FaultySyscalls faulty(posix);
    faulty.FailNth(Call::kPread, nth, EIO);
    EXPECT_EQ(Walk(faulty, file).failure, FileFailure::System(EIO));
  }
}

// Keeps the verdict beside the bytes delivered, so that the count in the one can be checked
// against the other.
struct Inflated {
  MemberInflation inflation;
  std::string bytes;
};

Inflated Inflate(Syscalls& syscalls, const std::string& file,
                 std::uint64_t begin, std::uint64_t end,
                 std::size_t stop_after = std::string::npos) {
  ScratchDir scratch;
  scratch.Write("archive.gz", file);
  const int fd = open("archive.gz", O_RDONLY);
  EXPECT_GE(fd, 0);
  Inflated inflated;
  inflated.inflation =
      InflateMembers(syscalls, fd, begin, end, [&](std::string_view bytes) {
        // The bytes are kept before the limit is looked at, so the delivery that reaches
        // stop_after is still in the result. The default limit is the largest size there is, which
        // lets the inflation run to its end.
        inflated.bytes.append(bytes);
        return inflated.bytes.size() < stop_after;
      });
  close(fd);
  return inflated;
}

TEST(ArchiveWalkTest, InflatesARangeOfMembersAndSaysWhereItFails) {
  const std::string a =
      RecordedRun(kFirstRun, {"CALLER 1\r\n", "CALLER 2\r\n"});
  const std::string big = RecordedMember(Noise(600 * 1024), &kLog);
  const std::string b = RecordedRun(kSecondRun, {"CALLER 3\r\n"});
  const std::string file = a + big + b;
  std::string crc = file;
  // The data still inflate without error, so the damage shows only when the checksum is compared
  // at the member's end. The next copy changes the compressed data instead.
  crc[a.size() + big.size() - 6] ^= 1;  // the big member's CRC
  std::string data = file;
  data[a.size() + big.size() / 2] ^= 0x55;
  const std::uint64_t b_at = a.size() + big.size();
  // offset is the end of the range when all went well, and otherwise the start of the member, or
  // of the bytes, that could not be taken. A range ending at b_at - 1 lacks one byte of the big
  // member, so it reports a.size(), where that member begins.
  const struct {
    const char* label;
    std::string file;
    std::uint64_t begin;
    std::uint64_t end;
    MemberInflation::Kind kind;
    std::uint64_t offset;
    std::string bytes;  // empty: not checked
  } cases[] = {
      {"one run", file, 0, a.size(), MemberInflation::Kind::kWhole, a.size(),
       "CALLER 1\r\nCALLER 2\r\n"},
      {"the last run alone", file, b_at, file.size(),
       MemberInflation::Kind::kWhole, file.size(), "CALLER 3\r\n"},
      {"a wrong CRC", crc, 0, file.size(), MemberInflation::Kind::kDamaged,
       a.size(), ""},
      {"damaged data", data, 0, file.size(), MemberInflation::Kind::kDamaged,
       a.size(), ""},
      {"a range that ends inside a member", file, 0, b_at - 1,
       MemberInflation::Kind::kCutShort, a.size(), ""},
      {"a range that begins inside a member", file, 1, a.size(),
       MemberInflation::Kind::kNotAMember, 1, ""},
      {"zeros behind the members", file + std::string(30, '\0'), b_at,
       file.size() + 30, MemberInflation::Kind::kNotAMember, file.size(),
       "CALLER 3\r\n"},
  };
  PosixSyscalls posix;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Inflated inflated = Inflate(posix, c.file, c.begin, c.end);
    EXPECT_FALSE(inflated.inflation.failure.failed());
    EXPECT_EQ(inflated.inflation.kind, c.kind);
    EXPECT_EQ(inflated.inflation.offset, c.offset);
    if (!c.bytes.empty()) {
      EXPECT_EQ(inflated.bytes, c.bytes);
    }
    // Checked in the failing cases too: the count covers what was delivered before the fault was
    // found.
    EXPECT_EQ(inflated.inflation.bytes, inflated.bytes.size());
  }
  // The whole file gives every byte once, in order.
  const Inflated whole = Inflate(posix, file, 0, file.size());
  EXPECT_EQ(whole.inflation.kind, MemberInflation::Kind::kWhole);
  EXPECT_EQ(whole.bytes, test_support::Gunzip(file)->bytes);
}

TEST(ArchiveWalkTest, InflatingStopsWhenAskedOrWhenAReadFails) {
  const std::string file =
      RecordedRun(kFirstRun, {"CALLER 1\r\n", "CALLER 2\r\n"});
  PosixSyscalls posix;
  // With a limit of 1, the first delivery of 10 bytes already exceeds it, so the callback answers
  // false and the second member's text never arrives.
  const Inflated stopped = Inflate(posix, file, 0, file.size(), 1);
  EXPECT_EQ(stopped.inflation.kind, MemberInflation::Kind::kStopped);
  EXPECT_EQ(stopped.bytes, "CALLER 1\r\n");

  FaultySyscalls faulty(posix);
  faulty.FailNth(Call::kPread, 1, EIO);
  EXPECT_EQ(Inflate(faulty, file, 0, file.size()).inflation.failure,
            FileFailure::System(EIO));
}

// What the archive's writer puts out is one complete run, in members of
// a piece each, which zcat reads as the bytes it was given.
TEST(ArchiveWalkTest, TheWritersRunIsComplete) {
  // Two full pieces and a remainder of 1000 bytes make three data members, and the closing one
  // makes the four of "R4+" below.
  const std::string text = Noise(kGzipPieceSize * 2 + 1000);
  // The file must come out the same in shape and content whether or not worker threads compress
  // the pieces.
  for (const int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    ScratchDir scratch;
    // Opened for reading as well, because the walk and the inflation below use this same
    // descriptor.
    const int fd = open("archive.gz", O_RDWR | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    PosixSyscalls posix;
    {
      // The inner block ends the writer's life before the file is measured and read back.
      GzipMembers members(posix, fd, 1, workers, &kLog, nullptr, &kFirstRun);
      EXPECT_FALSE(members.Add(text).failed());
      // The caller gives the bytes and the lines. The compressed size is left unset and yet must
      // equal the file's size below, so CloseRun has to fill it in.
      RunTotals totals;
      totals.bytes = text.size();
      totals.lines = 7;
      EXPECT_FALSE(members.CloseRun(totals).failed());
    }
    const off_t size = lseek(fd, 0, SEEK_END);
    const ArchiveWalk walk =
        WalkArchive(posix, fd, static_cast<std::uint64_t>(size), &kLog);
    ASSERT_EQ(Shape(walk), "R4+");
    EXPECT_TRUE(walk.runs[0].Complete());
    EXPECT_EQ(walk.runs[0].identity, kFirstRun);
    EXPECT_EQ(walk.runs[0].totals->bytes, text.size());
    EXPECT_EQ(walk.runs[0].totals->lines, 7u);
    EXPECT_EQ(walk.runs[0].totals->compressed,
              static_cast<std::uint64_t>(size));
    std::string inflated;
    EXPECT_EQ(InflateMembers(posix, fd, 0, static_cast<std::uint64_t>(size),
                             [&](std::string_view bytes) {
                               inflated.append(bytes);
                               return true;
                             })
                  .kind,
              MemberInflation::Kind::kWhole);
    // The bytes must also be in their first order, which with two workers means the pieces were
    // written in the order they were added.
    EXPECT_EQ(inflated, text);
    close(fd);
  }
}

}  // namespace
}  // namespace kestro
