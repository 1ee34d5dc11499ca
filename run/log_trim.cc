#include "run/log_trim.h"

#include <cerrno>

#include "files/failure_reason.h"
#include "trim/log_archive.h"
#include "trim/log_replacement.h"
#include "trim/stop_messages.h"
#include "trim/trim_pass.h"

namespace kestro {
namespace {

// The pointer leads into `holdings`, so it is good until the archive there is reset or replaced.
// `holdings.files` must be filled first, because the archive is built on its old log.
LogArchive* OpenArchive(const LogStageContext& stage, TrimHoldings& holdings,
                        const Calendar& calendar, const RunValues& values) {
  if (!values.archive_directory) return nullptr;
  LogArchive& archive = holdings.archive.emplace(
      stage.files, stage.syscalls, holdings.files->old_log,
      *values.archive_directory,
      ArchiveFileName(values.log_file_name, calendar.startup_year(),
                      calendar.startup_month()));
  OpenArchiveForTrimming(stage, *holdings.files, archive);
  return &archive;
}

}  // namespace

void ShowTheStartScreen(Screen& screen, FatalStopHandler& stopper) {
  screen.PrepareScreen();
  if (!screen.BuildWindows()) {
    stopper.FatalStop(StopText(Stop::kInitializingWindows),
                      "the windows do not fit on the screen");
  }
  stopper.WindowsAreUp();
  screen.ShowStartScreen();
}

void StopOutOfMemory(FatalStopHandler& stopper, TrimHoldings& holdings,
                     FileLayer& files, const StopText& out_of_memory) {
  // A bare throw needs an exception in flight, so this has to be called from within a catch block.
  if (stopper.stopping()) throw;
  holdings.RemoveUnfinishedTemp();
  files.TakeFailure();
  stopper.FatalStop(out_of_memory, FailureReason(ENOMEM));
}

TrimFigures TrimLockedLog(const LogStageContext& stage, TrimHoldings& holdings,
                          Screen& screen, Calendar& calendar, RunValues& values,
                          bool count_sessions) {
  LogFiles& log_files = holdings.files.emplace(stage.files);
  OpenLogForTrimming(stage, log_files);
  LogStageContext archived_stage = stage;
  archived_stage.archive = OpenArchive(stage, holdings, calendar, values);
  holdings.WatchFiles(values.log_file_name);
  holdings.WatchArchive();
  KeepFileFlags(stage, log_files);
  screen.DrawLabels();
  TrimPass pass(
      TrimPassSetup{stage.files, log_files.old_log, &log_files.new_log.file(),
                    calendar, screen, values.cutoff_date, values.log_file_name},
      values.progress);
  pass.SendDroppedTo(archived_stage.archive);
  if (count_sessions) pass.CountSessionsAfterToday();
  pass.Run();
  const HolderVisibility visibility =
      ReplaceLog(archived_stage, log_files, pass);
  if (archived_stage.archive) FinishArchive(stage, *archived_stage.archive);
  TrimFigures figures = FiguresOf(values.log_file_name, values.cutoff_date,
                                  values.progress, pass.Summary(), calendar);
  figures.unseen_processes = UnseenProcesses(visibility);
  if (archived_stage.archive) {
    figures.archive_path = archived_stage.archive->path();
    figures.archive_bytes = archived_stage.archive->bytes_in();
  }
  return figures;
}

}  // namespace kestro
