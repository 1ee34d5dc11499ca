#ifndef KESTRO_RUN_KEEP_MONTHS_H_
#define KESTRO_RUN_KEEP_MONTHS_H_

#include <optional>

#include "calendar/calendar.h"
#include "platform/syscalls.h"
#include "run/run_values.h"
#include "trim/archive_pruning.h"

namespace kestro {

// What --keep-months does once the log is trimmed: its archive files of
// months before the last N removed, the run's month counted (or, when not
// `remove`, only found, for a dry run). Nothing without --keep-months. A
// file that cannot be looked at or removed throws the stop that says so.
std::optional<ArchivePruning> KeepMonths(Syscalls& syscalls,
                                         const Calendar& calendar,
                                         const RunValues& values, bool remove);

}  // namespace kestro

#endif  // KESTRO_RUN_KEEP_MONTHS_H_
