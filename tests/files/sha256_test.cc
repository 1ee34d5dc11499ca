/*
 * Checks Sha256 against known digests, feeding each text whole and in pieces, then reusing the
 * finished object to show that Finish leaves it ready for another message.
 */
#include "files/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kestro {
namespace {

std::string Hex(const Sha256Digest& digest) {
  std::string hex;
  for (const unsigned char byte : digest) {
    // Two digits and the terminating NUL.
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

// FIPS 180-2's examples, given whole and in pieces that split the blocks.
TEST(Sha256Test, GivesTheStandardsDigests) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    Sha256 whole;
    whole.Update(c.text);
    EXPECT_EQ(Hex(whole.Finish()), c.digest);
    Sha256 pieces;
    // A block has 64 bytes, so the second piece, bytes 37 to 73, crosses the first boundary. The
    // empty text skips the loop and finishes without an update.
    for (std::size_t at = 0; at < c.text.size(); at += 37) {
      pieces.Update(std::string_view(c.text).substr(at, 37));
    }
    EXPECT_EQ(Hex(pieces.Finish()), c.digest);
    // Finished, it starts anew.
    pieces.Update(c.text);
    EXPECT_EQ(Hex(pieces.Finish()), c.digest);
  }
}

}  // namespace
}  // namespace kestro
