#ifndef KESTRO_RUN_BOARD_RUN_H_
#define KESTRO_RUN_BOARD_RUN_H_

#include <string>

#include "calendar/calendar.h"
#include "files/text_file.h"
#include "platform/screen.h"
#include "run/kestro_run.h"
#include "run/run_values.h"
#include "stops/diagnostics.h"
#include "trim/stop.h"

namespace kestro {

// What a run over all the board's logs works with, from the run that
// starts it: the platform, the file layer, the run's values (the cutoff
// among them) and its bound on waiting.
struct BoardContext {
  const RunPlatform& parts;
  FileLayer& files;
  Calendar& calendar;
  const Diagnostics& diagnostics;
  const std::string& directory;
  Stop& out_of_memory;
  RunValues& values;
  int wait_limit_ms;
};

// False, when the directory holds none of ACTIVITY.001 to ACTIVITY.250,
// after one line on standard error that names the directory.
bool FindsBoardLogs(const BoardContext& board);

// One row a log in a table, and below it what the rows leave out; a log
// that cannot be read is one line on standard error, and the others are
// still reported, as is each log that has gone quiet. No lock, no record.
// True when every log was reported and none has gone quiet.
bool DryRunBoard(const BoardContext& board);

// Each log found once the directory's lock is held trimmed on its own, as
// /L# trims it, under that one lock. A log that fails stops only itself;
// one that others hold open is put aside and tried again after the others,
// all the waits of the run within the one bound. The closing screen comes
// after the last log; with `verbose` one line a trimmed log, and one on
// standard error for each log that has gone quiet. True when every log was
// trimmed and none has gone quiet.
bool TrimEveryLog(const BoardContext& board, const OpenedScreen& opened,
                  bool verbose);

}  // namespace kestro

#endif  // KESTRO_RUN_BOARD_RUN_H_
