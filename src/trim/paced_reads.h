#ifndef KESTRO_TRIM_PACED_READS_H_
#define KESTRO_TRIM_PACED_READS_H_

#include <chrono>
#include <cstddef>

#include "files/text_file.h"
#include "platform/clock.h"

namespace kestro {

// How long one read of the old log should take at most: half of the tenth
// of a second that the screen's figures may stand still, so that a disk
// whose speed wavers stays inside it.
inline constexpr std::chrono::milliseconds kReadTarget{25};
// The first read of a file, and the least any read asks for: a disk that
// gives less than this in kReadTarget is slower than any a board runs on,
// and smaller reads would only add calls.
inline constexpr std::size_t kFirstReadSize = 64 * 1024;
inline constexpr std::size_t kSmallestReadSize = 16 * 1024;

// Reads of one file sized by how long the last one took: one that took
// longer than kReadTarget makes the next smaller in proportion, a quicker
// one makes it larger, at most twice as large, up to the whole transfer
// buffer. On a fast disk the reads soon fill the buffer; on a slow one each
// ends in about kReadTarget, so that whoever waits for the reading between
// two reads (the screen's figures) is never kept waiting long.
class PacedReads {
 public:
  PacedReads(FileLayer& files, Clock& clock) : files_(files), clock_(clock) {}

  // FileLayer::ReadMore, timed.
  FileResult<bool> ReadMore(TextFile& file);
  // What the next read asks for.
  std::size_t read_size() const { return read_size_; }

 private:
  void Took(std::chrono::nanoseconds took);

  FileLayer& files_;
  Clock& clock_;
  std::size_t read_size_ = kFirstReadSize;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_PACED_READS_H_
