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

void StopIfFailed(const LogStageContext& stage, StopStep stop) {
  if (const FileFailure failure = stage.files.TakeFailure(); failure.failed()) {
    throw Stop(stop, FailureReason(failure));
  }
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
void SkipFirstLine(const LogStageContext& stage, TextFile& old_log) {
  FileLayer& files = stage.files;
  PacedReads reads(files, stage.clock);
  Line line;
  while (files.NextLine(old_log, line) == LineRead::kMore) {
    if (!reads.ReadMore(old_log)) {
      files.UnfinishedLine(old_log, line);
      return;
    }
  }
}

// Opens the log for reading behind its first line, saying what it is
// opened for ("trimming").
void OpenOldLogFor(const LogStageContext& stage, TextFile& old_log,
                   std::string_view purpose) {
  FileLayer& files = stage.files;
  const std::string_view name = stage.log_file_name;
  if (!files.FileExists(name)) {
    throw Stop(StopStep::kLogNotFound, name,
               NotFoundReason(stage.syscalls, name));
  }
  files.OpenForReading(old_log, name);
  if (const FileFailure failure = files.TakeFailure();
      failure.finding == FileFinding::kSymbolicLink) {
    throw Stop(StopStep::kLogIsALink, name, "links are never followed");
  } else if (failure.failed()) {
    throw Stop(StopStep::kOpeningLog, name, FailureReason(failure));
  }
  stage.listener.StatusLine(Message("Opening ", name, purpose));
  SkipFirstLine(stage, old_log);
}

// The lines that the reader has taken so far are a trim's header and its
// rule, or the log's own first line, which goes back to be read again.
void ReadFromBoardLines(const LogStageContext& stage, TextFile& old_log) {
  FileLayer& files = stage.files;
  const std::uint64_t start = BoardLinesStart(files, old_log);
  if (start == 0) {
    files.ReadFromStart(old_log);
  } else if (files.LineEnd(old_log) + 1 < start) {
    // Not only a line feed of the header's still to come: its rule.
    SkipFirstLine(stage, old_log);
  }
  if (const FileFailure failure = files.TakeFailure(); failure.failed()) {
    throw Stop(StopStep::kReadingLog, stage.log_file_name,
               FailureReason(failure));
  }
}

}  // namespace

void OpenOldLog(const LogStageContext& stage, TextFile& old_log) {
  OpenOldLogFor(stage, old_log, " for trimming.");
}

void OpenOldLogForRestoring(const LogStageContext& stage, TextFile& old_log) {
  OpenOldLogFor(stage, old_log, " for restoring.");
  ReadFromBoardLines(stage, old_log);
}

void OpenLogForTrimming(const LogStageContext& stage, LogFiles& log_files,
                        const std::function<void()>& made) {
  OpenOldLog(stage, log_files.old_log);
  CreateNewLog(stage, log_files, made);
}

void CreateNewLog(const LogStageContext& stage, LogFiles& log_files,
                  const std::function<void()>& made) {
  {
    // An interrupt while the file is made finds it known, to be removed.
    const SignalHold hold(stage.syscalls);
    if (log_files.new_log.Create() && made) made();
  }
  StopIfFailed(stage, StopStep::kOpeningTemp);
}

void KeepFileFlags(const LogStageContext& stage, LogFiles& log_files) {
  log_files.new_log.TakeFlagsOf(log_files.old_log);
  if (const FileFailure failure = stage.files.TakeFailure(); failure.failed()) {
    DropNewLog(stage, log_files);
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
    DropNewLog(stage, log_files);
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
