#ifndef KESTRO_RUN_LOG_TRIM_H_
#define KESTRO_RUN_LOG_TRIM_H_

#include "calendar/calendar.h"
#include "errors/fatal_stop.h"
#include "run/run_values.h"
#include "run/trim_holdings.h"
#include "run/trim_report.h"
#include "screen/screen.h"
#include "trim/log_stage_context.h"
#include "trim/stop_messages.h"

namespace kestro {

// The screen of a trimming run set up and its windows built, then the
// start screen; windows that do not fit end the run.
void ShowTheStartScreen(Screen& screen, FatalStopHandler& stopper);

// Memory that ran out while a log was being trimmed, when no stop is under
// way (one that is rethrows): the new log is incomplete and the old one
// intact, so the stop leaves only the old one, and the room for its record.
[[noreturn]] void StopOutOfMemory(FatalStopHandler& stopper,
                                  TrimHoldings& holdings, FileLayer& files,
                                  const StopText& out_of_memory);

// The trim of one log once the directory is locked, the same for /L# and
// for each log of --all: the old log opened and ACTIVITY.$$$ made, the
// archive opened when the run keeps one, the pass, the replacement, and the
// archive made durable. What it opens, `holdings` holds, so that a stop
// lets go of it. `stage.listener` is `screen`. With `count_sessions`, or
// when the run looks for quiet logs, every kept session is looked at for
// the figures (the sessions, the newest, those dated after today). The
// figures of the trim.
TrimFigures TrimLockedLog(const LogStageContext& stage, TrimHoldings& holdings,
                          Screen& screen, Calendar& calendar, RunValues& values,
                          bool count_sessions);

}  // namespace kestro

#endif  // KESTRO_RUN_LOG_TRIM_H_
