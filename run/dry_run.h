#ifndef KESTRO_RUN_DRY_RUN_H_
#define KESTRO_RUN_DRY_RUN_H_

#include "calendar/calendar.h"
#include "errors/diagnostics.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "platform/console.h"
#include "run/run_values.h"
#include "run/trim_report.h"
#include "trim/log_holders.h"

namespace kestro {

// What a dry run works with: it reads, and writes only its report.
struct DryRunContext {
  FileLayer& files;
  Syscalls& syscalls;
  Calendar& calendar;
  const Diagnostics& diagnostics;
  LogHolders& holders;  // only looked for, to say what cannot be seen
  // One of several logs: a failure ends only its report (LogEnded).
  bool only_the_log = false;
};

// Reads the log by the same rules as a trim and gives the figures of what
// the trim would keep and drop, without touching any file: no lock, no
// ACTIVITY.$$$, no record in kestro.err, no screen. A failure is one line
// on standard error and ends the run with exit code 1.
TrimFigures DryRun(const DryRunContext& parts, RunValues& values);

}  // namespace kestro

#endif  // KESTRO_RUN_DRY_RUN_H_
