/*
 * Carries one log through its trim once the directory is locked, with the screen and the catching
 * of stops prepared beforehand. TrimLockedLog opens the files and the archive into the holdings,
 * then runs the pass, which sends dropped lines to the archive. The replacement decides the rest:
 * only after it are the archive finished, old months seen to and the figures gathered.
 */
#include "run/log_trim.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/failure_reason.h"
#include "run/keep_months.h"
#include "run/log_restore.h"
#include "trim/log_archive.h"
#include "trim/log_holders.h"
#include "trim/log_replacement.h"
#include "trim/stop.h"
#include "trim/stop_messages.h"
#include "trim/trim_pass.h"

namespace kestro {
namespace {

// Returns null when the run keeps no archive. `holdings.files` must be filled already, since the
// archive is built over the old log in it. The name is made from the start-up year and month, so
// it does not change when a run passes midnight at a month's end.
LogArchive* OpenArchive(const LogStageContext& stage, TrimHoldings& holdings,
                        const Calendar& calendar, const RunValues& values) {
  if (!values.archive_directory) return nullptr;
  LogArchive& archive = holdings.archive.emplace(
      stage.files, stage.syscalls, holdings.files->old_log,
      *values.archive_directory,
      ArchiveFileName(values.log_file_name, calendar.startup_year(),
                      calendar.startup_month()),
      BoardDirectory(stage.syscalls),
      RunIdentity{stage.clock.UtcMicroseconds(),
                  static_cast<std::uint32_t>(::getpid())});
  OpenArchiveForTrimming(stage, *holdings.files, archive,
                         [&](const ArchiveRestore& restore) {
                           holdings.WatchArchive(restore, archive.path());
                         });
  return &archive;
}

}  // namespace

// Starts with PATH_MAX bytes and doubles them for as long as the path does not fit (ERANGE), so
// 4096 would grow to 8192. Any other failure gives ".".
std::string BoardDirectory(Syscalls& syscalls) {
  std::vector<char> path(PATH_MAX);
  while (syscalls.Getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    path.resize(path.size() * 2);
  }
  return path.data();
}

void ShowTheStartScreen(Screen& screen, FatalStopHandler& stops) {
  screen.PrepareScreen();
  if (!screen.BuildWindows()) {
    throw Stop(StopStep::kInitializingWindows,
               "the windows do not fit on the screen");
  }
  // Only now may a stop use the error window; the one thrown above comes while the windows are not
  // up.
  stops.WindowsAreUp();
  screen.ShowStartScreen();
}

StopCatch LogTrimStops(FatalStopHandler& stops, TrimHoldings& holdings,
                       Stop& out_of_memory) {
  // The lambda keeps a reference, so `holdings` must outlive the StopCatch returned.
  return StopCatch(stops, out_of_memory,
                   [&holdings] { holdings.RemoveUnfinishedTemp(); });
}

std::optional<TrimFigures> TrimLockedLog(const LogStageContext& stage,
                                         TrimHoldings& holdings,
                                         Calendar& calendar, RunValues& values,
                                         bool look_at_kept_sessions) {
  if (values.restore) {
    return RestoreLockedLog(stage, holdings, calendar, values);
  }
  LogFiles& log_files = holdings.files.emplace(stage.files);
  OpenLogForTrimming(stage, log_files,
                     [&] { holdings.WatchFiles(values.log_file_name); });
  KeepFileFlags(log_files);
  // Looked at before the pass: what the new log cannot be given.
  const std::string unseen_attributes =
      stage.files.UnseenAttributesOf(log_files.old_log);
  log_files.archive = OpenArchive(stage, holdings, calendar, values);
  stage.listener.PassStarts();
  TrimPass pass(
      TrimPassSetup{stage.files, log_files.old_log, &log_files.new_log.file(),
                    calendar, stage.listener, values.cutoff_date,
                    values.log_file_name},
      values.progress);
  // Null when the run keeps no archive.
  pass.SendDroppedTo(log_files.archive);
  if (look_at_kept_sessions) pass.LookAtKeptSessions();
  // A failed pass does not end the trim here: ReplaceLog takes the failure along with the pass.
  const FileFailure passed = pass.Run();
  const std::optional<HolderVisibility> visibility =
      ReplaceLog(stage, log_files, pass, passed);
  // A held log put aside was not replaced, so its archive is not finished and KeepMonths is not
  // reached.
  if (!visibility) return std::nullopt;
  if (log_files.archive) FinishArchive(stage, *log_files.archive);
  std::optional<ArchivePruning> pruning =
      KeepMonths(stage.syscalls, calendar, values, true);
  TrimFigures figures = FiguresOf(values.log_file_name, values.cutoff_date,
                                  values.progress, pass.Summary(), calendar);
  figures.unseen_processes = UnseenProcesses(*visibility);
  figures.unseen_attributes = unseen_attributes;
  if (log_files.archive) {
    figures.archive_path = log_files.archive->path();
    figures.archive_bytes = log_files.archive->bytes_in();
  }
  figures.pruning = std::move(pruning);
  return figures;
}

}  // namespace kestro
