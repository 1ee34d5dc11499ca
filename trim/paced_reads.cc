#include "trim/paced_reads.h"

#include <algorithm>
#include <cstdint>

namespace kestro {
namespace {

// A read slower than a byte a nanosecond (1 GB/s) waited for the disk; one
// from the page cache is several times faster, and asking ahead for what
// is cached would only cost a look at each of its pages.
constexpr std::int64_t kNsPerByteFromCache = 1;

}  // namespace

bool PacedReads::ReadMore(TextFile& file) {
  if (!read_ahead_off_) {
    files_.ReadAheadOnlyWhenAsked(file);
    read_ahead_off_ = true;
  }
  const std::chrono::nanoseconds started = clock_.MonotonicNow();
  const bool more = files_.ReadMore(file, read_size_);
  const std::chrono::nanoseconds took = clock_.MonotonicNow() - started;
  const bool waited_for_the_disk =
      took.count() >
      static_cast<std::int64_t>(read_size_) * kNsPerByteFromCache;
  Took(took);
  if (more && waited_for_the_disk) files_.ReadAhead(file, read_size_);
  return more;
}

void PacedReads::Took(std::chrono::nanoseconds took) {
  const std::uint64_t size = read_size_;
  std::uint64_t next = size * 2;
  if (took.count() > 0) {
    const auto target = std::chrono::nanoseconds(kReadTarget).count();
    next = std::min(next, size * static_cast<std::uint64_t>(target) /
                              static_cast<std::uint64_t>(took.count()));
  }
  read_size_ = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(next, kSmallestReadSize, kTransferBufferSize));
}

}  // namespace kestro
