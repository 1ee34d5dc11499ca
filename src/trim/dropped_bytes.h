#ifndef KESTRO_TRIM_DROPPED_BYTES_H_
#define KESTRO_TRIM_DROPPED_BYTES_H_

#include <cstdint>

namespace kestro {

// Told which bytes of the old log the trim drops: its first line and every
// line before the first kept session, in the order the file holds them,
// line ends included. Each range begins where the last one ended, from the
// file's start; after the old log was read again from its start (it was cut
// in place) they begin at 0 again.
class DroppedBytesSink {
 public:
  virtual ~DroppedBytesSink() = default;

  // The bytes from `begin` up to `end` of the old log.
  virtual void Dropped(std::uint64_t begin, std::uint64_t end) = 0;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_DROPPED_BYTES_H_
