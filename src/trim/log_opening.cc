#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "files/failure_reason.h"
#include "files/syscalls.h"
#include "trim/internal/new_log.h"
#include "trim/log_archive.h"
#include "trim/log_replacement.h"
#include "trim/paced_reads.h"
#include "trim/stop.h"

namespace kestro {
namespace {

std::string Message(std::string_view before, std::string_view name,
                    std::string_view after) {
  std::string message(before);
  message.append(name).append(after);
  return message;
}

// Why a log's name counts as missing: nothing there, or something that is
// not a regular file.
std::string NotFoundReason(Syscalls& syscalls, std::string_view name) {
  const std::string path(name);
  struct stat status;
  if (syscalls.Stat(path.c_str(), &status) != 0) return FailureReason(errno);
  if (S_ISDIR(status.st_mode)) return FailureReason(EISDIR);
  return "not a regular file";
}

// Takes the old log's first line, which the trim pass never sees, in a
// read that a slow disk ends soon.
FileFailure SkipFirstLine(const LogStageContext& stage, TextFile& old_log) {
  FileLayer& files = stage.files;
  PacedReads reads(files, stage.clock);
  Line line;
  while (files.NextLine(old_log, line) == LineRead::kMore) {
    const FileResult<bool> read = reads.ReadMore(old_log);
    if (read.failed()) return read.failure;
    if (!read.value) {
      files.UnfinishedLine(old_log, line);
      break;
    }
  }
  return {};
}

// OpenOldLog, up to the first line's read, whose failure is returned for
// the caller to stop with; the status line says what the log is opened
// for (" for trimming.").
FileFailure OpenOldLogBehindFirstLine(const LogStageContext& stage,
                                      TextFile& old_log,
                                      std::string_view purpose) {
  FileLayer& files = stage.files;
  const std::string_view name = stage.log_file_name;
  if (!files.FileExists(name)) {
    throw Stop(StopStep::kLogNotFound, name,
               NotFoundReason(stage.syscalls, name));
  }
  if (const FileFailure failure = files.OpenForReading(old_log, name);
      failure.finding == FileFinding::kSymbolicLink) {
    throw Stop(StopStep::kLogIsALink, name, "links are never followed");
  } else if (failure.failed()) {
    throw Stop(StopStep::kOpeningLog, name, FailureReason(failure));
  }
  stage.listener.StatusLine(Message("Opening ", name, purpose));
  return SkipFirstLine(stage, old_log);
}

// The lines that the reader has taken so far are a trim's header and its
// rule, or the log's own first line, which goes back to be read again.
FileFailure ReadFromBoardLines(const LogStageContext& stage,
                               TextFile& old_log) {
  FileLayer& files = stage.files;
  const std::uint64_t start = BoardLinesStart(files, old_log);
  if (start == 0) return files.ReadFromStart(old_log);
  // Not only a line feed of the header's still to come: its rule.
  if (files.LineEnd(old_log) + 1 < start) return SkipFirstLine(stage, old_log);
  return {};
}

// Makes the temporary file, which an interrupt from then on removes.
FileFailure MakeNewLog(const LogStageContext& stage, LogFiles& log_files,
                       const std::function<void()>& made) {
  const SignalHold hold(stage.syscalls);
  const FileFailure failure = log_files.new_log.Create();
  if (!failure.failed() && made) made();
  return failure;
}

void StopIfNotRead(const LogStageContext& stage, const FileFailure& failure) {
  if (failure.failed()) {
    throw Stop(StopStep::kReadingLog, stage.log_file_name,
               FailureReason(failure));
  }
}

}  // namespace

void OpenOldLog(const LogStageContext& stage, TextFile& old_log) {
  StopIfNotRead(stage,
                OpenOldLogBehindFirstLine(stage, old_log, " for trimming."));
}

void OpenOldLogForRestoring(const LogStageContext& stage, TextFile& old_log) {
  StopIfNotRead(stage,
                OpenOldLogBehindFirstLine(stage, old_log, " for restoring."));
  StopIfNotRead(stage, ReadFromBoardLines(stage, old_log));
}

// A failed read of the first line stops the run as the temporary file's
// opening does, once that file is made: the stop the run has always given
// for it.
void OpenLogForTrimming(const LogStageContext& stage, LogFiles& log_files,
                        const std::function<void()>& made) {
  const FileFailure first_line =
      OpenOldLogBehindFirstLine(stage, log_files.old_log, " for trimming.");
  FileFailure failure = MakeNewLog(stage, log_files, made);
  if (!failure.failed()) failure = first_line;
  if (failure.failed()) {
    throw Stop(StopStep::kOpeningTemp, FailureReason(failure));
  }
}

void CreateNewLog(const LogStageContext& stage, LogFiles& log_files,
                  const std::function<void()>& made) {
  if (const FileFailure failure = MakeNewLog(stage, log_files, made);
      failure.failed()) {
    throw Stop(StopStep::kOpeningTemp, FailureReason(failure));
  }
}

void KeepFileFlags(LogFiles& log_files) {
  if (const FileFailure failure =
          log_files.new_log.TakeFlagsOf(log_files.old_log);
      failure.failed()) {
    DropNewLog(log_files);
    throw Stop(
        StopStep::kOpeningTemp,
        "the log's file flags could not be kept: " + FailureReason(failure));
  }
}

void OpenArchiveForTrimming(
    const LogStageContext& stage, LogFiles& log_files, LogArchive& archive,
    const std::function<void(const ArchiveRestore&)>& opened) {
  const std::uint64_t start = BoardLinesStart(stage.files, log_files.old_log);
  if (const auto failure = archive.Open(opened)) {
    archive.CutBack();
    DropNewLog(log_files);
    throw Stop(failure->stop, stage.log_file_name, failure->reason);
  }
  archive.SkipOldHeader(start);
}

void FinishArchive(const LogStageContext& stage, LogArchive& archive) {
  if (const auto failure = archive.MakeDurable(/*run_ends=*/true)) {
    archive.CutBack();
    throw Stop(StopStep::kWritingArchive, stage.log_file_name,
               failure->reason +
                   "; the log was trimmed, its last dropped lines are "
                   "not in the archive");
  }
  archive.Close();
}

}  // namespace kestro
