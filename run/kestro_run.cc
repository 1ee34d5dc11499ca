#include "run/kestro_run.h"

#include <variant>

#include "calendar/calendar.h"
#include "errors/fatal_stop.h"
#include "errors/run_ended.h"
#include "run/command_line.h"
#include "run/run_values.h"
#include "run/usage_stop.h"
#include "trim/directory_lock.h"
#include "trim/log_replacement.h"
#include "trim/text_file.h"
#include "trim/trim_pass.h"

namespace kestro {
namespace {

class Run {
 public:
  explicit Run(const RunParts& parts)
      : parts_(parts), calendar_(parts.calendar), files_(parts.syscalls) {}

  void Stages(const std::vector<std::string>& arguments) {
    Screen& screen = parts_.screen;
    screen.PrepareScreen();
    values_.saved_text_attribute = screen.CurrentAttr();
    ReadCommandLine(arguments);
    ComputeDates();
    FatalStopHandler stopper(files_, calendar_, parts_.console,
                             parts_.error_presentation,
                             values_.saved_text_attribute);
    if (!screen.BuildWindows()) {
      stopper.FatalStop(
          "ERROR!  Initializing Window pointers.  Program Halted!");
    }
    stopper.WindowsAreUp();
    screen.ShowStartScreen();
    const LogStageParts stage{files_, parts_.syscalls, calendar_.clock(),
                              screen, stopper,         values_.log_file_name};
    DirectoryLock lock(parts_.syscalls);
    LockDirectory(stage, lock);
    LogFiles log_files;
    OpenLogForTrimming(stage, log_files);
    screen.DrawLabels();
    TrimPass pass(
        TrimPassParts{files_, log_files.old_log, &log_files.temp_log, calendar_,
                      screen, values_.cutoff_date, values_.log_file_name},
        values_.progress);
    pass.Run();
    ReplaceLog(stage, log_files, pass);
    lock.Release();
    screen.TearDownWindows(values_.saved_text_attribute);
    screen.ShowClosingScreen();
  }

 private:
  void ReadCommandLine(const std::vector<std::string>& arguments) {
    const CommandLineCheck check = CheckCommandLine(SplitWords(arguments));
    if (const auto* error = std::get_if<UsageError>(&check)) {
      UsageStop(UsageScreenParts{parts_.console, parts_.speaker,
                                 parts_.calendar.clock(),
                                 values_.saved_text_attribute},
                error->message);
    }
    const auto& accepted = std::get<CommandLine>(check);
    values_.trim_days = accepted.trim_days;
    values_.log_file_name = accepted.log_file_name;
  }

  void ComputeDates() {
    values_.progress.activity_starts_date = kNoDateYet;
    values_.progress.currently_reading_date = kNoDateYet;
    values_.cutoff_date = ShiftDate(calendar_.TodayDate(), -values_.trim_days);
    values_.progress.new_log_starts_date =
        FormatDate(kDatePicture, values_.cutoff_date + 1);
  }

  const RunParts& parts_;
  Calendar& calendar_;
  FileLayer files_;
  RunValues values_;
};

}  // namespace

int RunKestro(const std::vector<std::string>& arguments,
              const RunParts& parts) {
  try {
    Run(parts).Stages(arguments);
  } catch (const RunEnded& ended) {
    return ended.exit_code;
  }
  return kExitCompleted;
}

}  // namespace kestro
