#include "trim/run_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/sha256.h"

namespace kestro {
namespace {

// The figures of all the pieces in order, however the bytes are cut: the
// lines as the archive's totals count them, one a line feed, and the
// SHA-256 of the bytes taken whole.
TEST(RunDigestTest, FiguresOfThePiecesInOrder) {
  struct Case {
    std::string bytes;
    std::uint64_t lines;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abcd", 0},
      {"a\r\nb\r\nc", 2},
      {"\n\n", 2},
  };
  for (const Case& c : cases) {
    Sha256 whole;
    whole.Update(c.bytes);
    const Sha256Digest expected = whole.Finish();
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      RunDigest digest;
      digest.Add(c.bytes.substr(0, cut));
      digest.Add(c.bytes.substr(cut));
      EXPECT_EQ(digest.bytes(), c.bytes.size());
      EXPECT_EQ(digest.lines(), c.lines)
          << "[" << c.bytes << "] cut at " << cut;
      EXPECT_EQ(digest.Finish(), expected)
          << "[" << c.bytes << "] cut at " << cut;
    }
  }
}

// A run that closes leaves nothing of itself in the next one's figures:
// an archive that records a second run after the rename counts it alone.
TEST(RunDigestTest, TheCountStartsAnewAfterTheDigest) {
  RunDigest digest;
  digest.Add("first run\r\n");
  digest.Finish();
  digest.Add("second\r\n");
  Sha256 alone;
  alone.Update("second\r\n");
  EXPECT_EQ(digest.bytes(), 8u);
  EXPECT_EQ(digest.lines(), 1u);
  EXPECT_EQ(digest.Finish(), alone.Finish());
}

// The recorded dates as the log writes them, and the blank date for none.
TEST(RunDigestTest, DatesOfRecordReadAsTheLogsDates) {
  EXPECT_EQ(DateOfRecord(20261231), "12/31/26");
  EXPECT_EQ(DateOfRecord(20270104), "01/04/27");
  EXPECT_EQ(DateOfRecord(0), "00/00/00");
}

}  // namespace
}  // namespace kestro
