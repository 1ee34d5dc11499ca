#ifndef KESTRO_TRIM_LOG_REPLACEMENT_H_
#define KESTRO_TRIM_LOG_REPLACEMENT_H_

#include <string_view>

#include "screen/screen.h"
#include "trim/fatal_stopper.h"
#include "trim/text_file.h"

namespace kestro {

inline constexpr char kTempLogName[] = "ACTIVITY.$$$";

// The log being trimmed and the temporary file that receives the new log.
struct LogFiles {
  TextFile old_log;
  TextFile temp_log;
};

// What the opening and the replacement of the log work with.
struct LogStage {
  FileLayer& files;
  Screen& screen;
  FatalStopper& stopper;
  std::string_view log_file_name;
};

// Opens the log for reading behind its first line and creates the
// temporary file empty; any failure ends the run.
void OpenLogForTrimming(const LogStage& stage, LogFiles& log_files);

// Closes both files, erases the old log and gives the temporary file the
// log's name; any failure ends the run with the files as it left them.
void ReplaceLog(const LogStage& stage, LogFiles& log_files);

}  // namespace kestro

#endif  // KESTRO_TRIM_LOG_REPLACEMENT_H_
