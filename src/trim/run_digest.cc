/*
 * Counts and hashes archived bytes piece by piece, and turns recorded dates into display text.
 */
#include "trim/run_digest.h"

#include <algorithm>
#include <cstdio>

#include "platform/progress.h"

namespace kestro {

std::uint64_t LinesIn(std::string_view bytes) {
  return static_cast<std::uint64_t>(
      std::count(bytes.begin(), bytes.end(), '\n'));
}

std::string DateOfRecord(std::uint32_t yyyymmdd) {
  if (yyyymmdd == 0) return kNoDateYet;
  char text[16];
  // 20261231 gives month 12, day 31 and year 26.
  std::snprintf(text, sizeof text, "%02u/%02u/%02u", yyyymmdd / 100 % 100,
                yyyymmdd % 100, yyyymmdd / 10000 % 100);
  return text;
}

void RunDigest::Add(std::string_view bytes) {
  hash_.Update(bytes);
  bytes_ += bytes.size();
  lines_ += LinesIn(bytes);
}

// Read bytes() and lines() before this call, which zeroes both.
Sha256Digest RunDigest::Finish() {
  bytes_ = 0;
  lines_ = 0;
  return hash_.Finish();
}

}  // namespace kestro
