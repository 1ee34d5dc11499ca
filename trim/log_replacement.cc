#include "trim/log_replacement.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "trim/failure_reason.h"
#include "trim/ownership.h"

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

std::string Message(std::string_view before, std::string_view name,
                    std::string_view after) {
  std::string message(before);
  message.append(name).append(after);
  return message;
}

// A stop's message and, in words, why it came.
struct Failure {
  std::string message;
  std::string reason;
};

void StopIfFailed(const LogStageParts& stage, const std::string& message) {
  if (const int code = stage.files.TakeFailureCode(); code != 0) {
    stage.stopper.FatalStop(message, FailureReason(code));
  }
}

constexpr char kClosingTempMessage[] =
    "ERROR!  Closing ACTIVITY.$$$.  Program Halted!";

std::string RenamingMessage(std::string_view name) {
  return Message("ERROR!  Renaming ACTIVITY.$$$ to ", name,
                 ".  Program Halted!");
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

// The stop for what the new log could not be given of the old one's
// ownership. A read-only log is not to be replaced: both files stay.
Failure OwnershipStop(const LogStageParts& stage, LogFiles& log_files,
                      const OwnershipFailure& failure) {
  const std::string_view name = stage.log_file_name;
  std::string_view what;
  switch (failure.step) {
    case OwnershipStep::kReadOnly:
      return Failure{RenamingMessage(name), "read-only log"};
    case OwnershipStep::kOwner:
      what = "owner";
      break;
    case OwnershipStep::kAttributes:
      what = "attributes";
      break;
    case OwnershipStep::kPermissions:
      what = "permissions";
      break;
  }
  // Without them the board could lose its right to write to its log, so
  // the log stays as it is, and the new one goes.
  stage.files.DiscardTextFile(log_files.temp_log);
  stage.files.TakeFailureCode();
  return Failure{Message("ERROR!  Keeping the " + std::string(what) + " of ",
                         name, ".  Program Halted!"),
                 failure.reason};
}

// An incomplete new log is removed at once, so that a full disk does not
// stay full: the old log is intact, and the error record needs the room.
std::optional<Failure> CheckWritten(const LogStageParts& stage,
                                    LogFiles& log_files) {
  const int code = stage.files.TakeFailureCode();
  if (code == 0) return std::nullopt;
  stage.files.DiscardTextFile(log_files.temp_log);
  stage.files.TakeFailureCode();
  return Failure{kClosingTempMessage, FailureReason(code)};
}

void StopIfNotWritten(const LogStageParts& stage, LogFiles& log_files) {
  if (auto failure = CheckWritten(stage, log_files)) {
    stage.stopper.FatalStop(failure->message, failure->reason);
  }
}

// Copies what the board appended to the old log until a look finds
// nothing new, syncing the new log after each round; at most
// kCatchUpRounds rounds, each up to where the log ended when it began.
void CatchUpWithTheBoard(const LogStageParts& stage, LogFiles& log_files,
                         TrimPass& pass) {
  for (int round = 0; round < kCatchUpRounds; ++round) {
    if (!pass.CatchUp(stage.files.FileSize(log_files.old_log))) return;
    stage.files.SyncTextFile(log_files.temp_log);
  }
}

// Lines that nodes which opened the old log before the rename write to it
// afterwards: rare, and copied behind what the new log holds by then, but
// not lost. The first look comes at once, so that what reached the old
// file in the instant of the rename comes before what the board writes to
// the new log next.
void TakeLateLines(const LogStageParts& stage, LogFiles& log_files,
                   TrimPass& pass) {
  FileLayer& files = stage.files;
  std::uint64_t size = 0;
  for (int quiet = 0, waited = 0; quiet < kQuietUs && waited < kLateLinesUs;
       waited += kLatePollUs) {
    const std::uint64_t now = files.FileSize(log_files.old_log);
    if (now == size) {
      quiet += kLatePollUs;
    } else {
      pass.CatchUp(now);
      files.FlushTextFile(log_files.temp_log);
      size = now;
      quiet = 0;
    }
    stage.clock.WaitUs(kLatePollUs);
  }
}

// The step that must not be split: the last lines, the checks that both
// names still hold the files of this run, the rename right after a look at
// the old log found nothing new, and what reached the old file in that
// instant, read before anything else is done. The failure, if any.
std::optional<Failure> PutNewLogInPlace(const LogStageParts& stage,
                                        LogFiles& log_files, TrimPass& pass) {
  FileLayer& files = stage.files;
  const std::string_view name = stage.log_file_name;
  CatchUpWithTheBoard(stage, log_files, pass);
  if (auto failure = CheckWritten(stage, log_files)) return failure;
  if (!files.SameFile(log_files.temp_log)) {
    return Failure{
        "ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!",
        "removed or replaced by another program"};
  }
  if (!files.SameFile(log_files.old_log)) {
    return Failure{Message("ERROR!  ", name,
                           " was replaced while trimming.  Program Halted!"),
                   "its name now holds another file"};
  }
  files.ReplaceFile(log_files.temp_log, log_files.old_log);
  if (const int code = files.TakeFailureCode(); code != 0) {
    return Failure{RenamingMessage(name), FailureReason(code)};
  }
  TakeLateLines(stage, log_files, pass);
  pass.Finish();
  files.CloseTextFile(log_files.temp_log);
  files.CloseTextFile(log_files.old_log);
  if (const int code = files.TakeFailureCode(); code != 0) {
    return Failure{Message("ERROR!  Closing ", name, ".  Program Halted!"),
                   FailureReason(code)};
  }
  files.SyncDirectory();
  if (const int code = files.TakeFailureCode(); code != 0) {
    return Failure{RenamingMessage(name), FailureReason(code)};
  }
  return std::nullopt;
}

}  // namespace

void OpenOldLog(const LogStageParts& stage, TextFile& old_log) {
  FileLayer& files = stage.files;
  const std::string_view name = stage.log_file_name;
  if (!files.FileExists(name)) {
    stage.stopper.FatalStop(
        Message("ERROR! ", name, " not found.  Program Halted!"),
        NotFoundReason(stage.syscalls, name));
  }
  files.OpenForReading(old_log, name);
  if (const int code = files.TakeFailureCode(); code == ELOOP) {
    stage.stopper.FatalStop(
        Message("ERROR!  ", name, " is a symbolic link.  Program Halted!"),
        "links are never followed");
  } else if (code != 0) {
    stage.stopper.FatalStop(
        Message("ERROR!  Opening ", name, ".  Program Halted!"),
        FailureReason(code));
  }
  stage.listener.StatusLine(Message("Opening ", name, " for trimming."));
  std::string first_line;
  if (!files.ReadLine(old_log, first_line)) {
    files.TakeUnfinishedLine(old_log, first_line);
  }
}

void OpenLogForTrimming(const LogStageParts& stage, LogFiles& log_files) {
  OpenOldLog(stage, log_files.old_log);
  stage.files.RemoveLeftover(kTempLogName);
  stage.files.CreateTextFile(log_files.temp_log, kTempLogName);
  StopIfFailed(stage, "ERROR!  Opening ACTIVITY.$$$.  Program Halted!");
}

void ReplaceLog(const LogStageParts& stage, LogFiles& log_files,
                TrimPass& pass) {
  stage.listener.StatusLine("Erasing Activity Log and renaming Temporary.");
  stage.files.SyncTextFile(log_files.temp_log);
  StopIfNotWritten(stage, log_files);
  // Before the catch-up, so that the step that must not be split is short.
  if (const auto refused =
          stage.files.TakeOwnership(log_files.temp_log, log_files.old_log)) {
    const Failure failure = OwnershipStop(stage, log_files, *refused);
    stage.stopper.FatalStop(failure.message, failure.reason);
  }
  CatchUpWithTheBoard(stage, log_files, pass);
  StopIfNotWritten(stage, log_files);
  std::optional<Failure> failure;
  {
    const SignalHold held(stage.syscalls);
    failure = PutNewLogInPlace(stage, log_files, pass);
  }
  if (failure) stage.stopper.FatalStop(failure->message, failure->reason);
}

}  // namespace kestro
