#ifndef KESTRO_TRIM_RUN_DIGEST_H_
#define KESTRO_TRIM_RUN_DIGEST_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "files/sha256.h"

namespace kestro {

// The lines of archived bytes as a run counts them: its line feeds.
std::uint64_t LinesIn(std::string_view bytes);

// A date that a run recorded (YYYYMMDD, 0 for none) as the log and the
// activity window write dates: "12/31/26", or "00/00/00".
std::string DateOfRecord(std::uint32_t yyyymmdd);

// What a run's archived bytes amount to, counted as the archive counts
// them when it records the run's totals: the bytes, the lines (each line
// feed ends one) and their SHA-256, taken piece by piece in order.
class RunDigest {
 public:
  void Add(std::string_view bytes);
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t lines() const { return lines_; }
  // The digest of everything added; the count starts anew after it.
  Sha256Digest Finish();

 private:
  Sha256 hash_;
  std::uint64_t bytes_ = 0;
  std::uint64_t lines_ = 0;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_RUN_DIGEST_H_
