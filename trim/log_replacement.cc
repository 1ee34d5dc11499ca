#include "trim/log_replacement.h"

#include <cerrno>
#include <optional>
#include <string>

namespace kestro {
namespace {

// Rounds of copying what the board appended while the new log was synced.
// A log that still grows after them gets its last lines after the
// replacement, from the old file that this run still has open.
constexpr int kCatchUpRounds = 8;
// After the replacement, a node that found the old log by its name just
// before may still be writing to it: the old file is watched until it has
// not grown for kQuietMs, but no longer than kLateLinesMs.
constexpr int kQuietMs = 3;
constexpr int kLateLinesMs = 20;

std::string Message(std::string_view before, std::string_view name,
                    std::string_view after) {
  std::string message(before);
  message.append(name).append(after);
  return message;
}

void StopIfFailed(const LogStageParts& stage, const std::string& message) {
  if (stage.files.TakeFailureCode() != 0) stage.stopper.FatalStop(message);
}

constexpr char kClosingTempMessage[] =
    "ERROR!  Closing ACTIVITY.$$$.  Program Halted!";

// An incomplete new log is removed at once, so that a full disk does not
// stay full: the old log is intact, and the error record needs the room.
std::optional<std::string> CheckWritten(const LogStageParts& stage,
                                        LogFiles& log_files) {
  if (stage.files.TakeFailureCode() == 0) return std::nullopt;
  stage.files.DiscardTextFile(log_files.temp_log);
  stage.files.TakeFailureCode();
  return kClosingTempMessage;
}

void StopIfNotWritten(const LogStageParts& stage, LogFiles& log_files) {
  if (auto failure = CheckWritten(stage, log_files)) {
    stage.stopper.FatalStop(*failure);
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
// not lost.
void TakeLateLines(const LogStageParts& stage, LogFiles& log_files,
                   TrimPass& pass) {
  FileLayer& files = stage.files;
  std::uint64_t size = 0;
  for (int quiet = 0, waited = 0; quiet < kQuietMs && waited < kLateLinesMs;
       ++waited) {
    const std::uint64_t now = files.FileSize(log_files.old_log);
    if (now == size) {
      ++quiet;
    } else {
      pass.CatchUp(now);
      files.FlushTextFile(log_files.temp_log);
      size = now;
      quiet = 0;
    }
    stage.clock.WaitMs(1);
  }
}

// The step that must not be split: the last lines, the checks that both
// names still hold the files of this run, the rename right after a look at
// the old log found nothing new, and what reached the old file in that
// instant, read before anything else is done. The failure message, if any.
std::optional<std::string> PutNewLogInPlace(const LogStageParts& stage,
                                            LogFiles& log_files,
                                            TrimPass& pass) {
  FileLayer& files = stage.files;
  const std::string_view name = stage.log_file_name;
  CatchUpWithTheBoard(stage, log_files, pass);
  if (auto failure = CheckWritten(stage, log_files)) return failure;
  if (!files.SameFile(log_files.temp_log)) {
    return "ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!";
  }
  if (!files.SameFile(log_files.old_log)) {
    return Message("ERROR!  ", name,
                   " was replaced while trimming.  Program Halted!");
  }
  const std::string renaming =
      Message("ERROR!  Renaming ACTIVITY.$$$ to ", name, ".  Program Halted!");
  files.ReplaceFile(log_files.temp_log, log_files.old_log);
  if (files.TakeFailureCode() != 0) return renaming;
  // What reached the old file in the instant of the rename goes out at
  // once, so that it comes before what the board writes to the new log
  // next.
  pass.CatchUp(files.FileSize(log_files.old_log));
  files.FlushTextFile(log_files.temp_log);
  TakeLateLines(stage, log_files, pass);
  pass.Finish();
  files.CloseTextFile(log_files.temp_log);
  files.CloseTextFile(log_files.old_log);
  if (files.TakeFailureCode() != 0) {
    return Message("ERROR!  Closing ", name, ".  Program Halted!");
  }
  files.SyncDirectory();
  if (files.TakeFailureCode() != 0) return renaming;
  return std::nullopt;
}

}  // namespace

void OpenLogForTrimming(const LogStageParts& stage, LogFiles& log_files) {
  FileLayer& files = stage.files;
  const std::string_view name = stage.log_file_name;
  if (!files.FileExists(name)) {
    stage.stopper.FatalStop(
        Message("ERROR! ", name, " not found.  Program Halted!"));
  }
  files.OpenForReading(log_files.old_log, name);
  if (const int code = files.TakeFailureCode(); code == ELOOP) {
    stage.stopper.FatalStop(
        Message("ERROR!  ", name, " is a symbolic link.  Program Halted!"));
  } else if (code != 0) {
    stage.stopper.FatalStop(
        Message("ERROR!  Opening ", name, ".  Program Halted!"));
  }
  stage.listener.StatusLine(Message("Opening ", name, " for trimming."));
  std::string first_line;
  if (!files.ReadLine(log_files.old_log, first_line)) {
    files.TakeUnfinishedLine(log_files.old_log, first_line);
  }
  files.RemoveLeftover(kTempLogName);
  files.CreateTextFile(log_files.temp_log, kTempLogName);
  StopIfFailed(stage, "ERROR!  Opening ACTIVITY.$$$.  Program Halted!");
}

void ReplaceLog(const LogStageParts& stage, LogFiles& log_files,
                TrimPass& pass) {
  stage.listener.StatusLine("Erasing Activity Log and renaming Temporary.");
  stage.files.SyncTextFile(log_files.temp_log);
  StopIfNotWritten(stage, log_files);
  // Before the catch-up, so that the step that must not be split is short.
  stage.files.TakeOwnership(log_files.temp_log, log_files.old_log);
  StopIfFailed(stage, Message("ERROR!  Renaming ACTIVITY.$$$ to ",
                              stage.log_file_name, ".  Program Halted!"));
  CatchUpWithTheBoard(stage, log_files, pass);
  StopIfNotWritten(stage, log_files);
  std::optional<std::string> failure;
  {
    const SignalHold held(stage.syscalls);
    failure = PutNewLogInPlace(stage, log_files, pass);
  }
  if (failure) stage.stopper.FatalStop(*failure);
}

}  // namespace kestro
