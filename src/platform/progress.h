#ifndef KESTRO_PLATFORM_PROGRESS_H_
#define KESTRO_PLATFORM_PROGRESS_H_

#include <cstdint>
#include <string>

namespace kestro {

inline constexpr char kNoDateYet[] = "00/00/00";

// The values that the activity window shows: three date texts and the trim
// pass's line counters.
struct Progress {
  std::string activity_starts_date = kNoDateYet;
  std::string new_log_starts_date = kNoDateYet;
  std::string currently_reading_date = kNoDateYet;
  std::uint64_t lines_read = 0;
  std::uint64_t lines_trimmed = 0;
  std::uint64_t lines_written = 0;
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_PROGRESS_H_
