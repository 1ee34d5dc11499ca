#ifndef KESTRO_RUN_DRY_RUN_H_
#define KESTRO_RUN_DRY_RUN_H_

#include "calendar/calendar.h"
#include "files/text_file.h"
#include "platform/console.h"
#include "platform/log_holders.h"
#include "platform/stop_presenter.h"
#include "platform/syscalls.h"
#include "run/run_values.h"
#include "run/trim_report.h"
#include "stops/diagnostics.h"
#include "trim/log_stage_context.h"
#include "trim/stop.h"

namespace kestro {

// What a dry run works with: it reads, and writes only its report.
struct DryRunContext {
  FileLayer& files;
  Syscalls& syscalls;
  Calendar& calendar;
  const Diagnostics& diagnostics;
  LogHolders& holders;  // only looked for, to say what cannot be seen
};

// How a dry run says a stop: where and why on standard error, and nothing
// recorded.
class DryRunStops final : public StopPresenter {
 public:
  explicit DryRunStops(const Diagnostics& diagnostics)
      : diagnostics_(diagnostics) {}
  StopEnds Present(const Stop& stop) override;

 private:
  const Diagnostics& diagnostics_;
};

// Nobody watches a dry run's progress.
class SilentListener final : public TrimListener {
 public:
  void StatusLine(std::string_view) override {}
  void RefreshProgress(const Progress&) override {}
  void Waiting(std::string_view) override {}
};

// The stages' context of a dry run of the log that `values` name: it
// waits for nothing.
LogStageContext DryRunStage(const DryRunContext& context,
                            const RunValues& values, TrimListener& listener);

// Reads the log by the same rules as a trim and gives the figures of what
// the trim would keep and drop, without touching any file: no lock, no
// ACTIVITY.$$$, no record in kestro.err, no screen. A failure throws its
// Stop, which DryRunStops says in one line on standard error.
TrimFigures DryRun(const DryRunContext& context, RunValues& values);

}  // namespace kestro

#endif  // KESTRO_RUN_DRY_RUN_H_
