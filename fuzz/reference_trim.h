#ifndef KESTRO_FUZZ_REFERENCE_TRIM_H_
#define KESTRO_FUZZ_REFERENCE_TRIM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/event_digest.h"

namespace kestro::fuzz {

inline constexpr std::string_view kReferenceNoDateText = "00/00/00";

struct ReferenceTrimSettings {
  std::string_view log;  // the old log's bytes, its first line included
  std::string_view today_text;
  std::int64_t cutoff;
  int startup_month;
  int startup_year;
  std::string_view log_file_name;
};

struct ReferenceTrimResult {
  // Header, rule and kept lines, each followed by carriage return and line
  // feed.
  std::string new_log;
  std::uint64_t lines_read = 0;
  std::uint64_t lines_trimmed = 0;
  std::uint64_t lines_written = 0;
  std::string activity_starts_date{kReferenceNoDateText};
  std::string currently_reading_date{kReferenceNoDateText};
  // The status lines, in order.
  EventDigest status;
  // What a progress refresh shows after each line, by the lines read so
  // far (the first entry: before any line), as EventHash of its
  // RefreshEvent: every refresh the pass makes must be one of them. And the
  // refresh of the figures at the end, empty when no line was read.
  std::vector<std::uint64_t> refresh_after_lines;
  std::string last_refresh;
  // The first kept session's line (the first line is 1) and date text, the
  // unreadable session dates met before it, and the bytes read behind the
  // first line and kept, as they stand in the old log.
  std::uint64_t first_kept_line = 0;
  std::string first_kept_date;
  std::uint64_t unreadable_dates = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_kept = 0;
};

// The old log without its first line, trimmed: every line up to the first
// session dated after the cutoff is dropped, a dropped session with the
// lines up to its separator; from that session on every line is kept. Each
// line read is counted once as trimmed or as written, when it is handled.
ReferenceTrimResult ReferenceTrim(const ReferenceTrimSettings& settings);

}  // namespace kestro::fuzz

#endif  // KESTRO_FUZZ_REFERENCE_TRIM_H_
