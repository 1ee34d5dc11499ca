#ifndef KESTRO_RUN_LOG_TRIM_H_
#define KESTRO_RUN_LOG_TRIM_H_

#include <optional>
#include <string>

#include "calendar/calendar.h"
#include "platform/screen.h"
#include "run/run_values.h"
#include "run/stop_catch.h"
#include "run/trim_holdings.h"
#include "run/trim_report.h"
#include "stops/fatal_stop.h"
#include "trim/log_stage_context.h"
#include "trim/stop.h"

namespace kestro {

// The directory of the logs, which the archive's members record: the run
// stands in it.
std::string BoardDirectory(Syscalls& syscalls);

// The screen of a trimming run set up and its windows built, then the
// start screen; windows that do not fit stop the run. From then on `stops`
// shows a stop in the error window.
void ShowTheStartScreen(Screen& screen, FatalStopHandler& stops);

// How the stops of a log's trim are caught. Memory that runs out while a
// log is trimmed leaves the new log incomplete and the old one intact: the
// stop removes the new one, so that the old one stays, and the room for
// the stop's record.
StopCatch LogTrimStops(FatalStopHandler& stops, TrimHoldings& holdings,
                       Stop& out_of_memory);

// The trim of one log once the directory is locked, the same for /L# and
// for each log of --all: the old log opened and ACTIVITY.$$$ made, the
// archive opened when the run keeps one, the pass, the replacement, and the
// archive made durable; with --restore, RestoreLockedLog instead. What it
// opens, `holdings` holds, so that a stop
// lets go of it. With `look_at_kept_sessions` every kept session is looked
// at for the figures (the sessions, the newest, those dated after today).
// The figures of the trim; nothing when the stage puts a held log aside
// and this one was held.
std::optional<TrimFigures> TrimLockedLog(const LogStageContext& stage,
                                         TrimHoldings& holdings,
                                         Calendar& calendar, RunValues& values,
                                         bool look_at_kept_sessions);

}  // namespace kestro

#endif  // KESTRO_RUN_LOG_TRIM_H_
