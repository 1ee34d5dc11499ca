/*
 * Puts the lines of a log's newest archived run back into the log, or tells what doing so would
 * bring. Both paths build an ArchivedRun over the open old log, find the run in the archive, and
 * ask whether its lines are back already. RestoreLockedLog keeps what it opens in the holdings and
 * cuts the archive last, since until the log is replaced it lacks those lines. DryRestore keeps
 * everything in locals and ends with the report.
 */
#include "run/log_restore.h"

#include <ctime>
#include <string>
#include <tuple>

#include "files/failure_reason.h"
#include "run/log_trim.h"
#include "trim/archived_run.h"
#include "trim/log_archive.h"
#include "trim/log_holders.h"
#include "trim/log_replacement.h"
#include "trim/log_restoring.h"
#include "trim/stop.h"
#include "trim/trim_pass.h"

namespace kestro {
namespace {

// The division drops the fraction of a second: 1500000 becomes 1 and reads "1970-01-01 00:00:01
// UTC". A time that gmtime_r cannot break down gives an empty text.
std::string UtcTime(std::int64_t microseconds) {
  const std::time_t seconds = static_cast<std::time_t>(microseconds / 1000000);
  std::tm parts{};
  char text[32] = "";
  if (gmtime_r(&seconds, &parts) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  }
  return text;
}

// The run is built in the caller's `place`, which owns it: the holdings for a real undo, a local
// for a dry one. The reference returned is good only until `place` is reset or filled again.
ArchivedRun& MakeArchivedRun(std::optional<ArchivedRun>& place,
                             const LogStageContext& stage,
                             const TextFile& old_log, const Calendar& calendar,
                             const RunValues& values) {
  return place.emplace(stage.files, stage.syscalls, old_log,
                       values.archive_directory.value_or("."),
                       BoardDirectory(stage.syscalls), calendar.startup_year(),
                       calendar.startup_month());
}

// Both paths find the run before they come here, as its identity and totals describe what was
// found.
RestoredRun RestoredOf(const ArchivedRun& run) {
  const RunTotals& totals = run.totals();
  return RestoredRun{run.path(),
                     UtcTime(run.identity().start_microseconds),
                     totals.lines,
                     totals.bytes,
                     DateOfRecord(totals.first_date),
                     DateOfRecord(totals.last_date)};
}

// No replacement was made on this path, so the figures about unseen processes and attributes stay
// as they were made.
TrimFigures AlreadyBack(const RunValues& values, const ArchivedRun& run) {
  TrimFigures figures;
  figures.log_file_name = values.log_file_name;
  figures.restored = RestoredOf(run);
  figures.restored->already_back = true;
  return figures;
}

}  // namespace

std::optional<TrimFigures> RestoreLockedLog(const LogStageContext& stage,
                                            TrimHoldings& holdings,
                                            Calendar& calendar,
                                            RunValues& values) {
  LogFiles& log_files = holdings.files.emplace(stage.files);
  OpenOldLogForRestoring(stage, log_files.old_log);
  ArchivedRun& run = MakeArchivedRun(holdings.archived_run, stage,
                                     log_files.old_log, calendar, values);
  FindArchivedRun(stage, run);
  if (run.IsBackIn(log_files.old_log)) {
    // An undo of this run stopped after the replacement: only its cut is
    // left to do, and putting the lines in again would double them.
    CutArchiveBack(stage, run);
    return AlreadyBack(values, run);
  }
  // Made only now, so that a run already back leaves no temporary file to deal with.
  CreateNewLog(stage, log_files,
               [&] { holdings.WatchFiles(values.log_file_name); });
  KeepFileFlags(log_files);
  const std::string unseen_attributes =
      stage.files.UnseenAttributesOf(log_files.old_log);
  stage.listener.PassStarts();
  // Written before the pass, which adds the log's present lines to the same new file: the other
  // way round, the restored lines would end up behind them.
  WriteArchivedLines(stage, log_files, run, values.progress);
  TrimPass pass(
      TrimPassSetup{stage.files, log_files.old_log, &log_files.new_log.file(),
                    calendar, stage.listener, values.cutoff_date,
                    values.log_file_name},
      values.progress);
  const FileFailure passed = pass.RunKeepingEveryLine();
  const std::optional<HolderVisibility> visibility =
      ReplaceLog(stage, log_files, pass, passed);
  // The held log was put aside unreplaced, so the archive must keep the run.
  if (!visibility) return std::nullopt;
  CutArchiveBack(stage, run);
  TrimFigures figures;
  figures.log_file_name = values.log_file_name;
  figures.restored = RestoredOf(run);
  figures.unseen_processes = UnseenProcesses(*visibility);
  figures.unseen_attributes = unseen_attributes;
  return figures;
}

TrimFigures DryRestore(const DryRunContext& context, RunValues& values) {
  SilentListener listener;
  const LogStageContext stage = DryRunStage(context, values, listener);
  TextFile old_log;
  OpenOldLog(stage, old_log);
  std::optional<ArchivedRun> place;
  ArchivedRun& run =
      MakeArchivedRun(place, stage, old_log, context.calendar, values);
  if (auto failure = run.Find(ArchivedRun::Use::kLook)) {
    throw Stop(failure->stop, values.log_file_name, failure->reason);
  }
  TrimFigures figures;
  figures.log_file_name = values.log_file_name;
  figures.restored = RestoredOf(run);
  figures.restored->already_back = run.IsBackIn(old_log);
  // The run was built over old_log, so it goes before that file is closed.
  place.reset();
  // Closing a file that was only read changes nothing on the disk.
  std::ignore = context.files.CloseTextFile(old_log);
  return figures;
}

}  // namespace kestro
