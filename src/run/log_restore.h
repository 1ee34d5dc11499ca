#ifndef KESTRO_RUN_LOG_RESTORE_H_
#define KESTRO_RUN_LOG_RESTORE_H_

#include <optional>

#include "calendar/calendar.h"
#include "run/dry_run.h"
#include "run/run_values.h"
#include "run/trim_holdings.h"
#include "run/trim_report.h"
#include "trim/log_stage_context.h"

namespace kestro {

// The undo of the log's newest archived trim once the directory is
// locked, the same for /L# and for each log of --all. In this order, so
// that no line is ever missing: the run found in the log's archive and
// checked through; ACTIVITY.$$$ made with the old log's header lines, the
// run's bytes and then every line the log holds now behind a trim's
// header and rule; the log replaced as a trim replaces it; and only then
// the archive cut back to where the run began. A stop before the
// replacement leaves the log and the archive as they were; one after it
// leaves the lines in both. What it opens, `holdings` holds. Nothing when
// the stage puts a held log aside and this one was held.
std::optional<TrimFigures> RestoreLockedLog(const LogStageContext& stage,
                                            TrimHoldings& holdings,
                                            Calendar& calendar,
                                            RunValues& values);

// What the undo would put back, read and checked as the undo would, without
// changing anything: no lock, no file written, no record.
TrimFigures DryRestore(const DryRunContext& context, RunValues& values);

}  // namespace kestro

#endif  // KESTRO_RUN_LOG_RESTORE_H_
