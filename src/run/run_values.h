#ifndef KESTRO_RUN_RUN_VALUES_H_
#define KESTRO_RUN_RUN_VALUES_H_

#include <cstdint>
#include <optional>
#include <string>

#include "calendar/calendar.h"
#include "platform/progress.h"

namespace kestro {

// The values that live for one run, one instance each.
struct RunValues {
  std::string log_file_name;
  int trim_days = 0;
  std::uint8_t saved_text_attribute = 0x07;
  DateNumber cutoff_date = kInvalidDate;
  Progress progress;  // the three date texts and the line counters
  // Where what the trim drops is archived; none without --archive.
  std::optional<std::string> archive_directory;
  // A log whose newest session is older than this many days has gone quiet;
  // none without --quiet-days.
  std::optional<int> quiet_days;
  // With --restore: each log's newest archived trim is undone instead.
  bool restore = false;
  // With --archive: the months of archive files kept after a trim, this
  // one's among them; none without --keep-months.
  std::optional<int> keep_months;
};

}  // namespace kestro

#endif  // KESTRO_RUN_RUN_VALUES_H_
