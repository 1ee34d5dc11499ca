#include "trim/log_replacement.h"

#include <string>

#include "screen/terminal_signals.h"

namespace kestro {
namespace {

std::string Message(std::string_view before, std::string_view name,
                    std::string_view after) {
  std::string message(before);
  message.append(name).append(after);
  return message;
}

void StopIfFailed(const LogStage& stage, const std::string& message) {
  if (stage.files.TakeFailureCode() != 0) stage.stopper.FatalStop(message);
}

}  // namespace

void OpenLogForTrimming(const LogStage& stage, LogFiles& log_files) {
  const std::string_view name = stage.log_file_name;
  if (!stage.files.FileExists(name)) {
    stage.stopper.FatalStop(
        Message("ERROR! ", name, " not found.  Program Halted!"));
  }
  stage.files.OpenForReading(log_files.old_log, name);
  StopIfFailed(stage, Message("ERROR!  Opening ", name, ".  Program Halted!"));
  stage.screen.StatusLine(Message("Opening ", name, " for trimming."));
  std::string first_line;
  stage.files.ReadLine(log_files.old_log, first_line);
  stage.files.CreateTextFile(log_files.temp_log, kTempLogName);
  StopIfFailed(stage, "ERROR!  Opening ACTIVITY.$$$.  Program Halted!");
}

void ReplaceLog(const LogStage& stage, LogFiles& log_files) {
  const std::string_view name = stage.log_file_name;
  stage.screen.StatusLine("Erasing Activity Log and renaming Temporary.");
  stage.files.CloseTextFile(log_files.temp_log);
  StopIfFailed(stage, "ERROR!  Closing ACTIVITY.$$$.  Program Halted!");
  stage.files.CloseTextFile(log_files.old_log);
  StopIfFailed(stage, Message("ERROR!  Closing ", name, ".  Program Halted!"));
  if (!stage.files.FileExists(kTempLogName)) {
    stage.stopper.FatalStop(
        "ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!");
  }
  {
    // Between these two steps the log exists only as the temporary file;
    // a signal must not end the run there.
    const TerminalSignalBlock held_back = BlockTerminalSignals();
    stage.files.EraseFile(log_files.old_log);
    stage.files.RenameFile(log_files.temp_log, name);
  }
  StopIfFailed(stage, Message("ERROR!  Renaming ACTIVITY.$$$ to ", name,
                              ".  Program Halted!"));
}

}  // namespace kestro
