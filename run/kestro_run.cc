#include "run/kestro_run.h"

#include <variant>

#include "calendar/calendar.h"
#include "errors/diagnostics.h"
#include "errors/fatal_stop.h"
#include "errors/run_ended.h"
#include "run/command_line.h"
#include "run/dry_run.h"
#include "run/request.h"
#include "run/run_values.h"
#include "run/trim_report.h"
#include "run/usage_screen.h"
#include "trim/directory_lock.h"
#include "trim/log_replacement.h"
#include "trim/text_file.h"
#include "trim/trim_pass.h"

namespace kestro {
namespace {

class Run {
 public:
  explicit Run(const RunParts& parts)
      : parts_(parts),
        calendar_(parts.calendar),
        files_(parts.syscalls),
        diagnostics_{parts.error_console, parts.directory} {}

  void Stages(const std::vector<std::string>& arguments) {
    values_.saved_text_attribute = parts_.console.Attribute();
    const Request request = ReadRequest(SplitWords(arguments));
    if (const auto* error = std::get_if<UsageError>(&request)) {
      UsageStop(UsageParts(), error->message);
    }
    if (std::holds_alternative<HelpRequest>(request)) {
      ShowHelp(UsageParts());
      return;
    }
    if (std::holds_alternative<VersionRequest>(request)) {
      ShowVersion(parts_.console);
      return;
    }
    const auto& trim = std::get<TrimRequest>(request);
    values_.trim_days = trim.command_line.trim_days;
    values_.log_file_name = trim.command_line.log_file_name;
    ComputeDates();
    if (trim.dry_run) {
      DryRun(DryRunParts{files_, parts_.syscalls, calendar_, parts_.console,
                         diagnostics_, parts_.holders},
             values_);
      return;
    }
    Trim(trim.verbose);
  }

 private:
  UsageScreenParts UsageParts() const {
    return UsageScreenParts{parts_.console, parts_.speaker,
                            parts_.calendar.clock(),
                            values_.saved_text_attribute};
  }

  void ComputeDates() {
    values_.progress.activity_starts_date = kNoDateYet;
    values_.progress.currently_reading_date = kNoDateYet;
    values_.cutoff_date = ShiftDate(calendar_.TodayDate(), -values_.trim_days);
    values_.progress.new_log_starts_date =
        FormatDate(kDatePicture, values_.cutoff_date + 1);
  }

  void Trim(bool verbose) {
    const ScreenParts screen_parts = parts_.screens.OpenScreen();
    Screen& screen = screen_parts.screen;
    screen.PrepareScreen();
    FatalStopHandler stopper(files_, calendar_, parts_.console, diagnostics_,
                             screen_parts.error_presentation,
                             values_.saved_text_attribute);
    if (!screen.BuildWindows()) {
      stopper.FatalStop(
          "ERROR!  Initializing Window pointers.  Program Halted!",
          "the windows do not fit on the screen");
    }
    stopper.WindowsAreUp();
    screen.ShowStartScreen();
    const LogStageParts stage{
        files_,  parts_.syscalls,       calendar_.clock(), screen,
        stopper, values_.log_file_name, parts_.holders,    kLockWaitLimitMs};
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
    const HolderVisibility visibility = ReplaceLog(stage, log_files, pass);
    lock.Release();
    screen.TearDownWindows(values_.saved_text_attribute);
    screen.ShowClosingScreen();
    if (verbose) {
      TrimFigures figures =
          FiguresOf(values_.log_file_name, values_.cutoff_date,
                    values_.progress, pass.Summary(), calendar_);
      figures.unseen_processes = UnseenProcesses(visibility);
      parts_.console.Write(SummaryLine(figures) + "\n");
    }
  }

  const RunParts& parts_;
  Calendar& calendar_;
  FileLayer files_;
  const Diagnostics diagnostics_;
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
