/*
 * Works out what a trim of one log would do and returns it as figures. DryRun opens the log,
 * checks the archive directory if one is named, runs the trim pass with a listener that shows
 * nothing, and then adds what the open log, its holders and the old archives can tell. A restore
 * takes its own path through DryRestore. Failures found here leave as a Stop, which DryRunStops
 * turns into a diagnostic.
 */
#include "run/dry_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>

#include "files/failure_reason.h"
#include "run/keep_months.h"
#include "run/log_restore.h"
#include "run/trim_report.h"
#include "trim/log_archive.h"
#include "trim/log_holders.h"
#include "trim/log_replacement.h"
#include "trim/stop.h"
#include "trim/stop_messages.h"
#include "trim/trim_pass.h"

namespace kestro {
namespace {

// The archive a trim would append to; a directory that cannot hold it
// ends the dry run as it would end the trim.
std::string ArchivePathFor(const DryRunContext& context,
                           const RunValues& values) {
  const std::string& directory = *values.archive_directory;
  // The links a trim would follow are those of root and the log's owner.
  struct stat log;
  // Where the log cannot be looked at, the effective user of this process stands in for its owner
  // and the check goes on.
  const uid_t owner =
      context.syscalls.Lstat(values.log_file_name.c_str(), &log) == 0
          ? log.st_uid
          : ::geteuid();
  if (const auto failure =
          CheckArchiveDirectory(context.syscalls, directory, owner)) {
    throw Stop(StopStep::kOpeningArchive, values.log_file_name,
               failure->reason);
  }
  return ArchivePath(
      directory,
      ArchiveFileName(values.log_file_name, context.calendar.startup_year(),
                      context.calendar.startup_month()));
}

}  // namespace

StopEnds DryRunStops::Present(const Stop& stop) {
  diagnostics_.Report(stop.text.core(), stop.reason);
  return stop.ends;
}

LogStageContext DryRunStage(const DryRunContext& context,
                            const RunValues& values, TrimListener& listener) {
  return LogStageContext{context.files,
                         context.syscalls,
                         context.calendar.clock(),
                         listener,
                         values.log_file_name,
                         context.holders,
                         0};
}

TrimFigures DryRun(const DryRunContext& context, RunValues& values) {
  if (values.restore) return DryRestore(context, values);
  SilentListener listener;
  const LogStageContext stage = DryRunStage(context, values, listener);
  TextFile old_log;
  OpenOldLog(stage, old_log);
  std::string archive_path;
  if (values.archive_directory) {
    // Done before the pass, so that an unusable archive directory ends the run before the log is
    // read through.
    archive_path = ArchivePathFor(context, values);
  }
  DroppedBytesCount archived(BoardLinesStart(context.files, old_log));
  TrimPass pass(
      TrimPassSetup{context.files, old_log, nullptr, context.calendar, listener,
                    values.cutoff_date, values.log_file_name},
      values.progress);
  pass.LookAtKeptSessions();
  // The pass hands its dropped bytes to the count only when an archive is asked for.
  if (!archive_path.empty()) pass.SendDroppedTo(&archived);
  FileFailure failure = pass.Run();
  // Finish is called only after a Run that did not fail; a failure of either becomes the same
  // stop.
  if (!failure.failed()) failure = pass.Finish();
  if (failure.failed()) {
    throw Stop(StopStep::kReadingLog, values.log_file_name,
               FailureReason(failure));
  }
  TrimFigures figures =
      FiguresOf(values.log_file_name, values.cutoff_date, values.progress,
                pass.Summary(), context.calendar);
  // The holders and the attributes are looked up through old_log, so both come before it is closed
  // below.
  figures.unseen_processes =
      UnseenProcesses(context.holders.Find(old_log.watched()).visibility);
  figures.unseen_attributes = context.files.UnseenAttributesOf(old_log);
  figures.archive_path = archive_path;
  figures.archive_bytes = archived.bytes();
  // With false, old archive files are found but not removed; a failure here still throws, and no
  // figures are returned.
  figures.pruning =
      KeepMonths(context.syscalls, context.calendar, values, false);
  // Closing a file that was only read changes nothing on the disk.
  std::ignore = context.files.CloseTextFile(old_log);
  return figures;
}

}  // namespace kestro
