/*
 * Gathers what the pruning of one log's archive files needs, hands it to PruneArchives, and turns
 * a failure text in the result into a Stop. A caller that gets a pruning back knows that it
 * reported no failure.
 */
#include "run/keep_months.h"

#include <sys/stat.h>

#include <cerrno>

#include "files/failure_reason.h"
#include "run/log_trim.h"
#include "trim/archive_files.h"
#include "trim/stop.h"
#include "trim/stop_messages.h"

namespace kestro {

std::optional<ArchivePruning> KeepMonths(Syscalls& syscalls,
                                         const Calendar& calendar,
                                         const RunValues& values, bool remove) {
  if (!values.keep_months || !values.archive_directory) return std::nullopt;
  PruningRequest request;
  request.log_name = values.log_file_name;
  request.board = BoardDirectory(syscalls);
  request.archive_directory = *values.archive_directory;
  // A dry run names its archive file by the same startup year and month, so both agree on which
  // month is the run's.
  request.this_month =
      ArchiveFile{"", calendar.startup_year(), calendar.startup_month()}
          .MonthNumber();
  request.keep_months = *values.keep_months;
  // The new log has the old one's owner, whose files these are.
  if (syscalls.Lstat(values.log_file_name.c_str(), &request.log) != 0) {
    throw Stop(StopStep::kRemovingOldArchives, values.log_file_name,
               FailureReason(errno));
  }
  ArchivePruning pruning = PruneArchives(syscalls, request, remove);
  if (!pruning.failure.empty()) {
    // When files are removed the trim is already done, and the message says so, lest the stop be
    // read as a failed trim.
    throw Stop(StopStep::kRemovingOldArchives, values.log_file_name,
               pruning.failure + (remove ? "; the log was trimmed" : ""));
  }
  return pruning;
}

}  // namespace kestro
