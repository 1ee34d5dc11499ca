#ifndef KESTRO_TRIM_DROPPED_BYTES_H_
#define KESTRO_TRIM_DROPPED_BYTES_H_

#include <cstdint>
#include <string_view>

#include "calendar/day_number.h"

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
  // A session line met while the pass drops lines, in file order: the
  // date of a dropped session, or of the first kept one (`kept`), which
  // ends the dropping; kInvalidDate where the date cannot be read.
  virtual void SessionMet(DateNumber /*date*/, bool /*kept*/) {}
  // The two lines the new log begins with, without their line ends.
  virtual void NewHeader(std::string_view /*line*/, std::string_view /*rule*/) {
  }
};

}  // namespace kestro

#endif  // KESTRO_TRIM_DROPPED_BYTES_H_
