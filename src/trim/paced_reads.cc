/*
 * Times each read and derives the next request's size from it.
 */
#include "trim/paced_reads.h"

#include <algorithm>
#include <cstdint>

namespace kestro {

FileResult<bool> PacedReads::ReadMore(TextFile& file) {
  const std::chrono::nanoseconds started = clock_.MonotonicNow();
  const FileResult<bool> more = files_.ReadMore(file, read_size_);
  Took(clock_.MonotonicNow() - started);
  return more;
}

void PacedReads::Took(std::chrono::nanoseconds took) {
  const std::uint64_t size = read_size_;
  std::uint64_t next = size * 2;
  // A read too quick to measure just doubles the size, without dividing by zero. From 64 KiB, 50
  // ms gives 32 KiB; 5 ms would give 320 KiB, but doubling caps it at 128 KiB.
  if (took.count() > 0) {
    const auto target = std::chrono::nanoseconds(kReadTarget).count();
    next = std::min(next, size * static_cast<std::uint64_t>(target) /
                              static_cast<std::uint64_t>(took.count()));
  }
  read_size_ = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(next, kSmallestReadSize, kTransferBufferSize));
}

}  // namespace kestro
