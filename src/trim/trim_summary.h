#ifndef KESTRO_TRIM_TRIM_SUMMARY_H_
#define KESTRO_TRIM_TRIM_SUMMARY_H_

#include <cstdint>
#include <string>

#include "calendar/day_number.h"

namespace kestro {

// What a trim found, beyond the counters that the screen shows: the figures
// of a dry run's report and of a verbose run's summary line.
struct TrimSummary {
  // The first session kept: its line in the old log (the first line is 1)
  // and its date text; line 0 while none is kept.
  std::uint64_t first_kept_line = 0;
  std::string first_kept_date;
  // Session lines met before it whose date could not be read; their
  // sessions were dropped.
  std::uint64_t unreadable_dates = 0;
  // The old log's bytes behind its first line, and the kept ones among
  // them, line ends included, as they stand in the old log.
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_kept = 0;
  // Sessions dated after the run's today, from a board clock that ran
  // ahead: kept whatever the cutoff. Counted among the kept lines only
  // where the pass was asked to.
  std::uint64_t sessions_after_today = 0;
  // Every session line, and the newest date among them that is not after
  // today (kInvalidDate while there is none), so that a node gone quiet
  // shows; today is the pass's. Kept sessions count only where the pass
  // was asked to, as above.
  std::uint64_t sessions = 0;
  DateNumber newest_session = kInvalidDate;
  DateNumber today = kInvalidDate;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_TRIM_SUMMARY_H_
