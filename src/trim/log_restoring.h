#ifndef KESTRO_TRIM_LOG_RESTORING_H_
#define KESTRO_TRIM_LOG_RESTORING_H_

#include "platform/progress.h"
#include "trim/archived_run.h"
#include "trim/log_replacement.h"
#include "trim/log_stage_context.h"

namespace kestro {

// Finds and checks the newest archived run of the log, which is open;
// one that cannot be put back whole ends the run with nothing touched.
void FindArchivedRun(const LogStageContext& stage, ArchivedRun& run);

// Writes into the new log, before the log's own lines, what the run took
// out of the old one: the header lines that the old log began with, then
// the archived bytes as they were. They count as read and written, and
// the window's dates are the run's. A failure ends the run, the new log
// removed and the archive untouched.
void WriteArchivedLines(const LogStageContext& stage, LogFiles& log_files,
                        ArchivedRun& run, Progress& progress);

// Once the new log has the log's name: the archive cut back to where the
// run began. A failure ends the run with the lines in both.
void CutArchiveBack(const LogStageContext& stage, ArchivedRun& run);

}  // namespace kestro

#endif  // KESTRO_TRIM_LOG_RESTORING_H_
