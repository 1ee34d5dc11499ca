#include "run/kestro_run.h"

#include <limits.h>

#include <cerrno>
#include <new>
#include <optional>
#include <variant>

#include "calendar/calendar.h"
#include "files/failure_reason.h"
#include "files/text_file.h"
#include "run/archive_verify.h"
#include "run/board_logs.h"
#include "run/board_run.h"
#include "run/command_line.h"
#include "run/command_line_reader.h"
#include "run/dry_run.h"
#include "run/held_console.h"
#include "run/log_trim.h"
#include "run/quiet_log.h"
#include "run/request.h"
#include "run/run_values.h"
#include "run/stop_catch.h"
#include "run/trim_holdings.h"
#include "run/trim_report.h"
#include "run/usage_screen.h"
#include "stops/diagnostics.h"
#include "stops/fatal_stop.h"
#include "stops/run_ended.h"
#include "trim/directory_lock.h"
#include "trim/log_archive.h"
#include "trim/log_replacement.h"
#include "trim/stop_messages.h"
#include "trim/trim_pass.h"

namespace kestro {
namespace {

// Where a stop before the screen exists would show its window.
class NoErrorWindow final : public ErrorPresentation {
 public:
  void ShowInErrorWindow(std::string_view) override {}
  void ShowLogStopInErrorWindow(std::string_view) override {}
};

class Run {
 public:
  explicit Run(const RunPlatform& parts)
      : parts_(parts),
        calendar_(parts.calendar),
        files_(parts.syscalls),
        directory_(parts.directory),
        diagnostics_{parts.error_console, directory_},
        out_of_memory_(StopStep::kOutOfMemory, FailureReason(ENOMEM)) {
    out_of_memory_.line = OutOfMemoryLine();
  }

  // The exit code of the whole run.
  int Execute(const std::vector<std::string>& arguments) {
    int exit_code = kExitCompleted;
    try {
      Stages(arguments);
    } catch (const RunEnded& ended) {
      exit_code = ended.exit_code;
    } catch (const std::bad_alloc&) {
      // Memory gone outside the stages, or while a stop was said, which
      // RunStages leaves here: the line prepared at the start says it.
      parts_.error_console.Write(out_of_memory_.line);
      exit_code = kExitStopped;
    }
    return CheckedOutput(exit_code);
  }

  void Stages(const std::vector<std::string>& arguments) {
    values_.saved_text_attribute = parts_.console.Attribute();
    const Request request = ReadArguments(arguments);
    if (const auto* error = std::get_if<UsageError>(&request)) {
      parts_.error_console.Write(UsageErrorLines(error->message));
      throw RunEnded{UsageStop(UsageDevices(), error->message)};
    }
    if (std::holds_alternative<HelpRequest>(request)) {
      ShowHelp(UsageDevices());
      return;
    }
    if (std::holds_alternative<VersionRequest>(request)) {
      ShowVersion(parts_.console);
      return;
    }
    const auto& trim = std::get<TrimRequest>(request);
    if (trim.directory) EnterDirectory(*trim.directory);
    if (trim.verify) {
      VerifyTheArchives(trim);
      return;
    }
    if (trim.wait_seconds) wait_limit_ms_ = *trim.wait_seconds * 1000;
    values_.trim_days = trim.command_line.trim_days;
    values_.log_file_name = trim.command_line.log_file_name;
    values_.archive_directory = trim.archive_directory;
    values_.quiet_days = trim.quiet_days;
    values_.restore = trim.restore;
    values_.keep_months = trim.keep_months;
    ComputeDates();
    if (trim.every_log) {
      TrimBoard(trim);
      return;
    }
    if (trim.dry_run) {
      DryRunStops stops(diagnostics_);
      TrimFigures figures;
      RunStages(StopCatch(stops), StopEnds::kTheRun, [&] {
        figures = DryRun(DryRunContext{files_, parts_.syscalls, calendar_,
                                       diagnostics_, parts_.holders},
                         values_);
      });
      parts_.console.Write(ReportLines(figures));
      EndIfQuiet(figures);
      return;
    }
    EndIfQuiet(Trim(trim.verbose));
  }

 private:
  UsageScreenDevices UsageDevices() const {
    return UsageScreenDevices{parts_.console, parts_.speaker,
                              parts_.calendar.clock(),
                              values_.saved_text_attribute};
  }

  std::string OutOfMemoryLine() const {
    return DiagnosticLine(directory_, out_of_memory_.text.core(),
                          out_of_memory_.reason) +
           "\n";
  }

  // The run goes on in `directory`, which its messages name from then on
  // as they name the current directory. One that cannot be entered ends
  // the run before anything is touched.
  void EnterDirectory(const std::string& directory) {
    if (parts_.syscalls.Chdir(directory.c_str()) != 0) {
      parts_.error_console.Write(DiagnosticLine(directory,
                                                "cannot enter the directory",
                                                FailureReason(errno)) +
                                 "\n");
      throw RunEnded{kExitStopped};
    }
    char name[PATH_MAX];
    directory_ = parts_.syscalls.Getcwd(name, sizeof name) != nullptr
                     ? std::string(name)
                     : directory;
    diagnostics_.directory = directory_;
    out_of_memory_.line = OutOfMemoryLine();
  }

  void ComputeDates() {
    values_.progress.activity_starts_date = kNoDateYet;
    values_.progress.currently_reading_date = kNoDateYet;
    values_.cutoff_date = ShiftDate(calendar_.TodayDate(), -values_.trim_days);
    values_.progress.new_log_starts_date =
        FormatDate(kDatePicture, values_.cutoff_date + 1);
  }

  // Text for standard output that did not get there turns a run into a
  // failure, which standard error names.
  int CheckedOutput(int exit_code) {
    const int error = parts_.console.FailedWrite();
    if (error == 0) return exit_code;
    parts_.error_console.Write(WriteErrorLine(
        error, log_trimmed_ ? std::string_view(values_.log_file_name) : ""));
    return kExitStopped;
  }

  // Memory that runs out while the screen is set up ends the run as a stop
  // before the windows.
  OpenedScreen OpenScreen() {
    NoErrorWindow no_window;
    FatalStopHandler stops(files_, calendar_, parts_.console, diagnostics_,
                           no_window, values_.saved_text_attribute);
    std::optional<OpenedScreen> opened;
    RunStages(StopCatch(stops, out_of_memory_), StopEnds::kTheRun,
              [&] { opened.emplace(parts_.screens.OpenScreen()); });
    return *opened;
  }

  // A quiet log is told of once it is trimmed, so that cron and OnFailure
  // tell the sysop.
  void EndIfQuiet(const TrimFigures& figures) {
    if (!values_.quiet_days) return;
    if (const auto line = QuietLine(directory_, figures, *values_.quiet_days)) {
      parts_.error_console.Write(*line);
      throw RunEnded{kExitStopped};
    }
  }

  // While the display is seen, a stop's line waits for the windows to go.
  TrimFigures Trim(bool verbose) {
    const OpenedScreen opened = OpenScreen();
    HeldConsole later_err(parts_.error_console, opened.seen,
                          parts_.interrupt_cleanup);
    const Diagnostics stop_lines{later_err, directory_};
    FatalStopHandler stops(files_, calendar_, parts_.console, stop_lines,
                           opened.error_presentation,
                           values_.saved_text_attribute);
    TrimHoldings holdings(parts_.syscalls, parts_.interrupt_cleanup);
    stops.LetsGoOf(holdings);
    TrimFigures figures;
    try {
      RunStages(LogTrimStops(stops, holdings, out_of_memory_),
                StopEnds::kTheRun, [&] {
                  figures = TrimStages(opened.screen, stops, holdings, verbose);
                });
    } catch (...) {
      later_err.Release();
      throw;
    }
    return figures;
  }

  TrimFigures TrimStages(Screen& screen, FatalStopHandler& stops,
                         TrimHoldings& holdings, bool verbose) {
    holdings.ArmInterrupt(InterruptedLine(directory_, values_.log_file_name));
    ShowTheStartScreen(screen, stops);
    const LogStageContext stage{
        files_,        parts_.syscalls,       calendar_.clock(),
        screen,        values_.log_file_name, parts_.holders,
        wait_limit_ms_};
    LockDirectory(stage, holdings.lock, {values_.log_file_name});
    holdings.WatchLock();
    // The -v line and the look for a quiet log count the kept sessions. A
    // run of one log puts none aside, so it always has the figures.
    const TrimFigures figures =
        *TrimLockedLog(stage, holdings, calendar_, values_,
                       verbose || values_.quiet_days.has_value());
    holdings.Disarm();
    log_trimmed_ = true;
    holdings.ReleaseLock();
    screen.TearDownWindows(values_.saved_text_attribute);
    screen.ShowClosingScreen();
    if (verbose) parts_.console.Write(SummaryLine(figures) + "\n");
    return figures;
  }

  // --verify: the archives of the log that /L# names, or of every log the
  // directory holds, read through; nothing is locked or changed.
  void VerifyTheArchives(const TrimRequest& trim) {
    std::vector<std::string> logs = {trim.command_line.log_file_name};
    if (trim.every_log) {
      logs = FindBoardLogs(parts_.syscalls);
      if (logs.empty()) {
        ReportNoLog(diagnostics_);
        throw RunEnded{kExitStopped};
      }
    }
    const VerifyContext context{parts_.syscalls, parts_.console, diagnostics_};
    if (!VerifyArchives(context, logs, trim.archive_directory.value_or("."))) {
      throw RunEnded{kExitStopped};
    }
  }

  // --all: every log the directory holds, each trimmed as /L# trims it,
  // or reported on, one after the other.
  void TrimBoard(const TrimRequest& trim) {
    const BoardContext board{parts_,       files_,        calendar_,
                             diagnostics_, directory_,    out_of_memory_,
                             values_,      wait_limit_ms_};
    if (!FindsBoardLogs(board)) throw RunEnded{kExitStopped};
    const bool all_done = trim.dry_run
                              ? DryRunBoard(board)
                              : TrimEveryLog(board, OpenScreen(), trim.verbose);
    if (!all_done) throw RunEnded{kExitStopped};
  }

  const RunPlatform& parts_;
  Calendar& calendar_;
  FileLayer files_;
  // The directory the run works in, as its lines name it.
  std::string directory_;
  Diagnostics diagnostics_;
  // Made at the start with its line, so that a run out of memory need not
  // make them.
  Stop out_of_memory_;
  RunValues values_;
  int wait_limit_ms_ = kLockWaitLimitMs;
  bool log_trimmed_ = false;
};

}  // namespace

int RunKestro(const std::vector<std::string>& arguments,
              const RunPlatform& parts) {
  return Run(parts).Execute(arguments);
}

}  // namespace kestro
