#include "trim/run_digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestro {
namespace {

std::string Hex(const Sha256Digest& digest) {
  std::string hex;
  for (const unsigned char byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// The figures of all the pieces in order, however the bytes are cut: the
// lines as the archive's totals count them, one a line feed, and the
// SHA-256 that sha256sum gives.
TEST(RunDigestTest, FiguresOfThePiecesInOrder) {
  struct Case {
    std::string bytes;
    std::uint64_t lines;
    const char* sha256;
  };
  const std::vector<Case> cases = {
      {"", 0,
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcd", 0,
       "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589"},
      {"a\r\nb\r\nc", 2,
       "d37a6c0b581046eec04a3d815bcd9fadbce89bd21784279deff41836a766d570"},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      RunDigest digest;
      digest.Add(c.bytes.substr(0, cut));
      digest.Add(c.bytes.substr(cut));
      EXPECT_EQ(digest.bytes(), c.bytes.size());
      EXPECT_EQ(digest.lines(), c.lines)
          << "[" << c.bytes << "] cut at " << cut;
      EXPECT_EQ(Hex(digest.Finish()), c.sha256) << "[" << c.bytes << "]";
    }
  }
}

}  // namespace
}  // namespace kestro
