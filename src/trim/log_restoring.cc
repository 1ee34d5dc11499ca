/*
 * Puts an archived run back at the head of the log in three steps: the run is found and checked,
 * its header and inflated bytes are streamed into the new log, and the archive is cut back last.
 * Cutting last means that the lines stay in at least one place throughout. Each failure becomes a
 * Stop that carries the log's name.
 */
#include "trim/log_restoring.h"

#include <string>

#include "trim/internal/new_log.h"
#include "trim/stop.h"

namespace kestro {
namespace {

std::string Bracketed(std::string_view before, std::string_view name) {
  std::string text(before);
  text.append("[").append(name).append("]");
  return text;
}

}  // namespace

void FindArchivedRun(const LogStageContext& stage, ArchivedRun& run) {
  stage.listener.StatusLine(
      Bracketed("Restoring from the archive ", stage.log_file_name));
  if (auto failure = run.Find(ArchivedRun::Use::kRestore)) {
    throw Stop(failure->stop, stage.log_file_name, failure->reason);
  }
}

void WriteArchivedLines(const LogStageContext& stage, LogFiles& log_files,
                        ArchivedRun& run, Progress& progress) {
  FileLayer& files = stage.files;
  TextFile& new_log = log_files.new_log.file();
  const RunTotals& totals = run.totals();
  progress.activity_starts_date = DateOfRecord(totals.first_date);
  progress.new_log_starts_date = progress.activity_starts_date;
  stage.listener.StatusLine(
      Bracketed("Restoring the old Activity Log ", stage.log_file_name));
  // Only the archived bytes enter the line figures; the header goes out uncounted. A failed write,
  // the header's included, stays in `written` and makes the callback return false.
  FileFailure written = files.WriteBytes(new_log, run.HeaderText());
  std::uint64_t lines = 0;
  const auto failure = run.Inflate([&](std::string_view bytes) {
    if (written.failed()) return false;
    written = files.WriteBytes(new_log, bytes);
    lines += LinesIn(bytes);
    progress.lines_read = progress.lines_written = lines;
    stage.listener.RefreshProgress(progress);
    return !written.failed();
  });
  progress.currently_reading_date = DateOfRecord(totals.last_date);
  stage.listener.RefreshProgress(progress);
  if (failure) {
    // The new log goes before the throw, since whoever catches a Stop expects the files to be in
    // order already.
    DropNewLog(log_files);
    throw Stop(failure->stop, stage.log_file_name, failure->reason);
  }
  StopIfNotWritten(log_files, written);
}

void CutArchiveBack(const LogStageContext& stage, ArchivedRun& run) {
  if (auto failure = run.CutBack()) {
    throw Stop(failure->stop, stage.log_file_name,
               failure->reason +
                   "; the log was restored, and the archive still holds the "
                   "run's lines: another --restore cuts it back");
  }
}

}  // namespace kestro
