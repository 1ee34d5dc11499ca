#include "trim/log_replacement.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <tuple>

#include "files/failure_reason.h"
#include "files/ownership.h"
#include "files/syscalls.h"
#include "trim/holder_wait.h"
#include "trim/internal/new_log.h"
#include "trim/log_holders.h"
#include "trim/stop.h"

namespace kestro {
namespace {

// Rounds of copying what the board appended while the new log was synced.
// A log that still grows after them gets its last lines after the
// replacement, from the old file that this run still has open.
constexpr int kCatchUpRounds = 8;
// After the replacement, a node that found the old log by its name just
// before may still be writing to it: the old file is watched until it has
// not grown for kQuietUs, but no longer than kLateLinesUs. It is looked at
// every kLatePollUs, well inside a busy node's pause between two lines, so
// that a late line is copied before the node's next line reaches the new
// log.
constexpr int kLatePollUs = 100;
constexpr int kQuietUs = 3000;
constexpr int kLateLinesUs = 20000;
// How often the old file is looked at while a holder writes on to it after
// the rename.
constexpr int kFollowPollUs = 1000;

// The stop for what the new log could not be given of the old one's
// ownership. A read-only log is not to be replaced: both files stay.
Stop OwnershipStop(const LogStageContext& stage, LogFiles& log_files,
                   const OwnershipFailure& failure) {
  const std::string_view name = stage.log_file_name;
  StopStep stop = StopStep::kKeepingOwner;
  switch (failure.step) {
    case OwnershipStep::kReadOnly:
      return Stop(StopStep::kRenaming, name, "read-only log");
    case OwnershipStep::kOwner:
      stop = StopStep::kKeepingOwner;
      break;
    case OwnershipStep::kAttributes:
      stop = StopStep::kKeepingAttributes;
      break;
    case OwnershipStep::kPermissions:
      stop = StopStep::kKeepingPermissions;
      break;
  }
  // Without them the board could lose its right to write to its log, so
  // the log stays as it is, and the new one goes.
  DropNewLog(log_files);
  return Stop(stop, name, failure.reason);
}

// An incomplete new log is removed at once, so that a full disk does not
// stay full: the old log is intact, and the error record needs the room.
std::optional<Stop> CheckWritten(LogFiles& log_files, FileFailure failure) {
  if (!failure.failed()) return std::nullopt;
  DropNewLog(log_files);
  return Stop(StopStep::kClosingTemp, FailureReason(failure));
}

// The archive holds every dropped line durably before the log loses them.
// If it cannot, the new log goes and the archive is cut back: the old log
// still holds those lines.
std::optional<Stop> CheckArchived(const LogStageContext& stage,
                                  LogFiles& log_files, bool run_ends = false) {
  if (log_files.archive == nullptr) return std::nullopt;
  const auto failure = log_files.archive->MakeDurable(run_ends);
  if (!failure) return std::nullopt;
  log_files.archive->CutBack();
  DropNewLog(log_files);
  return Stop(StopStep::kWritingArchive, stage.log_file_name, failure->reason);
}

void StopIfNotArchived(const LogStageContext& stage, LogFiles& log_files) {
  if (auto failure = CheckArchived(stage, log_files)) {
    throw *failure;
  }
}

// A log found shorter than what was read of it was cut in place by another
// program (copytruncate, a board's "clear log"): its lines since the cut
// are not in the new log, which must not take its place then. The new log
// is removed; the old one stays as the other program left it.
std::optional<Stop> CheckNotCut(const LogStageContext& stage,
                                LogFiles& log_files) {
  FileLayer& files = stage.files;
  const std::uint64_t read = files.ReadSoFar(log_files.old_log);
  const FileResult<std::uint64_t> size = files.FileSize(log_files.old_log);
  if (size.failed()) return CheckWritten(log_files, size.failure);
  if (size.value >= read) return std::nullopt;
  DropNewLog(log_files);
  return Stop(StopStep::kCutShort, stage.log_file_name,
              "it holds " + std::to_string(size.value) +
                  " bytes, fewer than the " + std::to_string(read) +
                  " already read");
}

void StopIfCut(const LogStageContext& stage, LogFiles& log_files) {
  if (auto failure = CheckNotCut(stage, log_files)) {
    throw *failure;
  }
}

// A log that others hold open is given up for now, with nothing changed,
// so that the run need not wait for it before the other logs: one look,
// no wait. True when it was put aside.
bool PutAsideIfHeld(const LogStageContext& stage, LogFiles& log_files) {
  if (stage.holders.Find(log_files.old_log.watched()).holders.empty()) {
    return false;
  }
  DropNewLog(log_files);
  return true;
}

// While another program holds the old log open for writing, its lines go
// on arriving there: the run waits for it to close the log, copying what
// it writes meanwhile, so that the new log is complete when it does. One
// that keeps it open past the bound ends the run with nothing changed.
// Nothing when the log was put aside instead.
std::optional<HolderVisibility> WaitForHolders(const LogStageContext& stage,
                                               LogFiles& log_files,
                                               LogPass& pass) {
  FileLayer& files = stage.files;
  if (stage.put_aside_when_held && PutAsideIfHeld(stage, log_files)) {
    return std::nullopt;
  }
  const HolderWait wait =
      WaitWhileHeld(stage, log_files.old_log, kHolderLookMs * 1000, [&] {
        const FileResult<std::uint64_t> size =
            files.FileSize(log_files.old_log);
        StopIfNotWritten(log_files, size.failure);
        StopIfNotWritten(log_files, pass.CatchUp(size.value).failure);
        StopIfNotWritten(log_files, files.WriteOut(log_files.new_log.file()));
        StopIfCut(stage, log_files);
      });
  if (wait.outlasted) {
    DropNewLog(log_files);
    throw Stop(StopStep::kHeldOpen, stage.log_file_name,
               HolderName(*wait.outlasted) + " kept it open for " +
                   WaitLimitText(stage.holder_wait_limit_ms));
  }
  return wait.visibility;
}

// What the old file gained since the last look, once the new log has its
// name. A file cut meanwhile is read again from its start: what it holds
// now are late lines like any other.
FileFailure CopyLateLines(const LogStageContext& stage, LogFiles& log_files,
                          LogPass& pass) {
  FileLayer& files = stage.files;
  const FileResult<std::uint64_t> size = files.FileSize(log_files.old_log);
  if (size.failed()) return size.failure;
  if (size.value < files.ReadSoFar(log_files.old_log)) {
    if (const FileFailure failure = pass.StartOver(); failure.failed()) {
      return failure;
    }
  }
  if (const FileResult<bool> caught = pass.CatchUp(size.value);
      caught.failed()) {
    return caught.failure;
  }
  return files.WriteOut(log_files.new_log.file());
}

// Copies what the board appended to the old log until a look finds
// nothing new, syncing the new log after each round; at most
// kCatchUpRounds rounds, each up to where the log ended when it began.
FileFailure CatchUpWithTheBoard(const LogStageContext& stage,
                                LogFiles& log_files, LogPass& pass) {
  for (int round = 0; round < kCatchUpRounds; ++round) {
    const FileResult<std::uint64_t> size =
        stage.files.FileSize(log_files.old_log);
    if (size.failed()) return size.failure;
    const FileResult<bool> caught = pass.CatchUp(size.value);
    if (caught.failed()) return caught.failure;
    if (!caught.value) return {};
    if (const FileFailure failure =
            stage.files.SyncTextFile(log_files.new_log.file());
        failure.failed()) {
      return failure;
    }
  }
  return {};
}

// Lines that nodes which opened the old log before the rename write to it
// afterwards: rare, and copied behind what the new log holds by then, but
// not lost. The first look comes at once, so that what reached the old
// file in the instant of the rename comes before what the board writes to
// the new log next. The first failure ends the watch.
FileFailure FollowLateWriters(const LogStageContext& stage, LogFiles& log_files,
                              LogPass& pass) {
  FileLayer& files = stage.files;
  std::uint64_t size = 0;
  for (int quiet = 0, waited = 0; quiet < kQuietUs && waited < kLateLinesUs;
       waited += kLatePollUs) {
    const FileResult<std::uint64_t> now = files.FileSize(log_files.old_log);
    if (now.failed()) return now.failure;
    if (now.value == size) {
      quiet += kLatePollUs;
    } else {
      if (const FileFailure failure = CopyLateLines(stage, log_files, pass);
          failure.failed()) {
        return failure;
      }
      size = now.value;
      quiet = 0;
    }
    stage.clock.WaitUs(kLatePollUs);
  }
  return {};
}

// The step that must not be split: the last lines, the checks that both
// names still hold the files of this run, and the rename right after a
// look at the old log found nothing new. The failure, if any. What reached
// the old file in that instant is left to FollowLateWriters, and finishing
// the new log to FinishNewLog.
std::optional<Stop> PutNewLogInPlace(const LogStageContext& stage,
                                     LogFiles& log_files, LogPass& pass) {
  FileLayer& files = stage.files;
  const std::string_view name = stage.log_file_name;
  // A writer that opens the log by name and writes at the size it finds
  // (a DOS program in an emulator) would write over a late line copied
  // after it took that size, and ahead of it: it waits for the new log
  // until every late line is in. Where no lease is granted, the late
  // lines are still copied at once, as the first look after the rename
  // does. Taken here, before the last look at the old log, so that the
  // rename follows that look closely.
  log_files.new_log.KeepOthersOut();
  if (auto failure = CheckWritten(
          log_files, CatchUpWithTheBoard(stage, log_files, pass))) {
    return failure;
  }
  if (!files.SameFile(log_files.new_log.file())) {
    return Stop(StopStep::kTempNotFound,
                "removed or replaced by another program");
  }
  if (!files.SameFile(log_files.old_log)) {
    return Stop(StopStep::kLogReplaced, name,
                "its name now holds another file");
  }
  if (auto failure = CheckNotCut(stage, log_files)) return failure;
  // Usually nothing: the lines dropped since the last time are few, and
  // the run's last member, which says the run is whole.
  if (auto failure = CheckArchived(stage, log_files, /*run_ends=*/true)) {
    return failure;
  }
  if (const FileFailure failure = log_files.new_log.Commit(log_files.old_log);
      failure.failed()) {
    return Stop(StopStep::kRenaming, name, FailureReason(failure));
  }
  if (log_files.archive != nullptr) log_files.archive->LogReplaced();
  return std::nullopt;
}

// The last line of the old file, and the new log closed and durable in its
// place; `late` is what copying the late lines before met. Both files are
// closed whatever failed, so that what the new log's buffer holds still
// reaches it. The failure, if any: the first one.
std::optional<Stop> FinishNewLog(const LogStageContext& stage,
                                 LogFiles& log_files, LogPass& pass,
                                 FileFailure late = {}) {
  FileLayer& files = stage.files;
  const std::string_view name = stage.log_file_name;
  FileFailure failure = late;
  if (!failure.failed()) failure = pass.Finish();
  // Every late line in the file before anyone waiting for it gets in, the
  // sync after that.
  if (!failure.failed()) failure = files.WriteOut(log_files.new_log.file());
  log_files.new_log.LetOthersIn();
  const FileFailure closed_new = files.CloseTextFile(log_files.new_log.file());
  const FileFailure closed_old = files.CloseTextFile(log_files.old_log);
  if (!failure.failed()) {
    failure = closed_new.failed() ? closed_new : closed_old;
  }
  if (failure.failed()) {
    return Stop(StopStep::kClosingLog, name, FailureReason(failure));
  }
  if (const FileFailure synced = files.SyncDirectory(); synced.failed()) {
    return Stop(StopStep::kRenaming, name, FailureReason(synced));
  }
  return std::nullopt;
}

// A process that opened the old log just before the rename writes on to
// the old file: its lines are copied into the new log until it closes it,
// looked at as often as the late-line watch looks, so that they come
// before what it writes to the new log next. Signals are let in meanwhile:
// the new log is in its place. A holder that keeps the old file open past
// the bound ends the run, the new log in place with what it wrote so far.
void FollowHolders(const LogStageContext& stage, LogFiles& log_files,
                   LogPass& pass) {
  // The first failure ends the copying; the wait goes on to its end, as
  // the holder still writes there.
  FileFailure late;
  const HolderWait wait =
      WaitWhileHeld(stage, log_files.old_log, kFollowPollUs, [&] {
        if (!late.failed()) late = CopyLateLines(stage, log_files, pass);
      });
  std::optional<Stop> failure;
  {
    const SignalHold held(stage.syscalls);
    failure = FinishNewLog(stage, log_files, pass, late);
  }
  if (failure) throw *failure;
  if (wait.outlasted) {
    throw Stop(StopStep::kHeldOpen, stage.log_file_name,
               HolderName(*wait.outlasted) +
                   " kept the replaced log open for " +
                   WaitLimitText(stage.holder_wait_limit_ms) +
                   "; what it writes there now is not in the new log");
  }
}

// The rename, what reached the old file in that instant, and the new log
// finished unless a process holds the old file then, while no signal can
// split them. True when one held it: the rename is then made durable at
// once, and the rest waits for the holder. A failure while the late lines
// were copied finishes the new log at once and ends the run.
bool PutInPlaceWhileSignalsWait(const LogStageContext& stage,
                                LogFiles& log_files, LogPass& pass) {
  std::optional<Stop> failure;
  bool held = false;
  {
    const SignalHold hold(stage.syscalls);
    failure = PutNewLogInPlace(stage, log_files, pass);
    if (!failure) {
      const FileFailure late = FollowLateWriters(stage, log_files, pass);
      held = !late.failed() &&
             !stage.holders.Find(log_files.old_log.watched()).holders.empty();
      if (held) {
        // FinishNewLog syncs it again, and says so if it fails.
        std::ignore = stage.files.SyncDirectory();
      } else {
        failure = FinishNewLog(stage, log_files, pass, late);
      }
    }
  }
  if (failure) throw *failure;
  return held;
}

}  // namespace

void DropNewLog(LogFiles& log_files) { log_files.new_log.Discard(); }

void StopIfNotWritten(LogFiles& log_files, FileFailure failure) {
  if (auto stop = CheckWritten(log_files, failure)) throw *stop;
}

std::optional<HolderVisibility> ReplaceLog(const LogStageContext& stage,
                                           LogFiles& log_files, LogPass& pass,
                                           FileFailure passed) {
  stage.listener.StatusLine("Erasing Activity Log and renaming Temporary.");
  StopIfCut(stage, log_files);
  StopIfNotWritten(log_files, passed.failed() ? passed
                                              : stage.files.SyncTextFile(
                                                    log_files.new_log.file()));
  // Before the catch-up, so that the step that must not be split is short.
  if (const auto refused =
          log_files.new_log.CopyOwnershipOf(log_files.old_log)) {
    throw OwnershipStop(stage, log_files, *refused);
  }
  // The long sync of the archive before the wait, so that the step that
  // must not be split finds little left.
  StopIfNotArchived(stage, log_files);
  const std::optional<HolderVisibility> visibility =
      WaitForHolders(stage, log_files, pass);
  if (!visibility) return std::nullopt;
  StopIfNotWritten(log_files, CatchUpWithTheBoard(stage, log_files, pass));
  StopIfCut(stage, log_files);
  if (PutInPlaceWhileSignalsWait(stage, log_files, pass)) {
    FollowHolders(stage, log_files, pass);
  }
  return visibility;
}

}  // namespace kestro
