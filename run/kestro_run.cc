#include "run/kestro_run.h"

#include <limits.h>

#include <cerrno>
#include <new>
#include <optional>
#include <variant>

#include "calendar/calendar.h"
#include "errors/diagnostics.h"
#include "errors/fatal_stop.h"
#include "errors/run_ended.h"
#include "errors/run_holdings.h"
#include "files/failure_reason.h"
#include "run/board_logs.h"
#include "run/command_line.h"
#include "run/dry_run.h"
#include "run/held_console.h"
#include "run/request.h"
#include "run/run_values.h"
#include "run/trim_report.h"
#include "run/usage_screen.h"
#include "trim/directory_lock.h"
#include "trim/log_replacement.h"
#include "trim/stop_messages.h"
#include "trim/text_file.h"
#include "trim/trim_pass.h"
#include "trim/wait_budget.h"

namespace kestro {
namespace {

// What a trimming run holds: the directory's lock, the log and
// ACTIVITY.$$$, and what an interrupt would do with them.
class TrimHoldings final : public RunHoldings {
 public:
  TrimHoldings(Syscalls& syscalls, InterruptCleanup* interrupt_cleanup)
      : lock(syscalls), interrupt_cleanup_(interrupt_cleanup) {}
  ~TrimHoldings() override { Disarm(); }
  TrimHoldings(const TrimHoldings&) = delete;
  TrimHoldings& operator=(const TrimHoldings&) = delete;

  // Until the log is replaced, an interrupt leaves `line` on standard error.
  void ArmInterrupt(std::string line) {
    if (interrupt_cleanup_ != nullptr) interrupt_cleanup_->Arm(std::move(line));
  }
  // ACTIVITY.$$$ is made: an interrupt removes it while it is not yet in
  // the log's place.
  void WatchFiles(std::string_view log_file_name) {
    if (interrupt_cleanup_ != nullptr) {
      interrupt_cleanup_->Watch(kTempLogName, std::string(log_file_name));
    }
  }
  void Disarm() {
    if (interrupt_cleanup_ != nullptr) interrupt_cleanup_->Disarm();
  }

  // Removes ACTIVITY.$$$ while its name still holds the file this run made
  // and has not put in the log's place.
  void RemoveUnfinishedTemp(FileLayer& layer) {
    if (files && files->temp_log.name() == kTempLogName) {
      layer.DiscardTextFile(files->temp_log);
    }
  }

  void CloseHeldFiles() override {
    Disarm();
    files.reset();
  }
  void ReleaseLock() override { lock.Release(); }

  DirectoryLock lock;
  std::optional<LogFiles> files;

 private:
  InterruptCleanup* interrupt_cleanup_;
};

// Where a stop before the screen exists would show its window.
class NoErrorWindow final : public ErrorPresentation {
 public:
  void ShowInErrorWindow(std::string_view) override {}
  void ShowLogStopInErrorWindow(std::string_view) override {}
};

// How the trim of one of the board's logs ended.
enum class LogOutcome { kTrimmed, kStopped, kPutAside };

class Run {
 public:
  explicit Run(const RunPlatform& parts)
      : parts_(parts),
        calendar_(parts.calendar),
        files_(parts.syscalls),
        directory_(parts.directory),
        diagnostics_{parts.error_console, directory_},
        out_of_memory_(Stop::kOutOfMemory),
        out_of_memory_line_(OutOfMemoryLine()) {}

  // The exit code of the whole run.
  int Execute(const std::vector<std::string>& arguments) {
    int exit_code = kExitCompleted;
    try {
      Stages(arguments);
    } catch (const RunEnded& ended) {
      exit_code = ended.exit_code;
    } catch (const std::bad_alloc&) {
      // Prepared at the start: nothing here needs memory.
      parts_.error_console.Write(out_of_memory_line_);
      exit_code = kExitStopped;
    }
    return CheckedOutput(exit_code);
  }

  void Stages(const std::vector<std::string>& arguments) {
    values_.saved_text_attribute = parts_.console.Attribute();
    const Request request = ReadArguments(arguments);
    if (const auto* error = std::get_if<UsageError>(&request)) {
      parts_.error_console.Write(UsageErrorLines(error->message));
      UsageStop(UsageDevices(), error->message);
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
    if (trim.wait_seconds) wait_limit_ms_ = *trim.wait_seconds * 1000;
    values_.trim_days = trim.command_line.trim_days;
    values_.log_file_name = trim.command_line.log_file_name;
    ComputeDates();
    if (trim.every_log) {
      TrimBoard(trim);
      return;
    }
    if (trim.dry_run) {
      DryRun(DryRunContext{files_, parts_.syscalls, calendar_, parts_.console,
                           diagnostics_, parts_.holders},
             values_);
      return;
    }
    Trim(trim.verbose);
  }

 private:
  UsageScreenDevices UsageDevices() const {
    return UsageScreenDevices{parts_.console, parts_.speaker,
                              parts_.calendar.clock(),
                              values_.saved_text_attribute};
  }

  std::string OutOfMemoryLine() const {
    return DiagnosticLine(directory_, out_of_memory_.core(),
                          FailureReason(ENOMEM)) +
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
    out_of_memory_line_ = OutOfMemoryLine();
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
    try {
      return parts_.screens.OpenScreen();
    } catch (const std::bad_alloc&) {
      NoErrorWindow no_window;
      FatalStopHandler(files_, calendar_, parts_.console, diagnostics_,
                       no_window, values_.saved_text_attribute)
          .FatalStop(out_of_memory_, FailureReason(ENOMEM));
    }
  }

  void Trim(bool verbose) {
    const OpenedScreen screen_parts = OpenScreen();
    FatalStopHandler stopper(files_, calendar_, parts_.console, diagnostics_,
                             screen_parts.error_presentation,
                             values_.saved_text_attribute);
    TrimHoldings holdings(parts_.syscalls, parts_.interrupt_cleanup);
    stopper.LetsGoOf(holdings);
    try {
      TrimStages(screen_parts.screen, stopper, holdings, verbose);
    } catch (const std::bad_alloc&) {
      if (stopper.stopping()) throw;
      // The new log is incomplete, and the old one intact: the stop leaves
      // only the old one, and the room for its record.
      holdings.RemoveUnfinishedTemp(files_);
      files_.TakeFailure();
      stopper.FatalStop(out_of_memory_, FailureReason(ENOMEM));
    }
  }

  void TrimStages(Screen& screen, FatalStopHandler& stopper,
                  TrimHoldings& holdings, bool verbose) {
    holdings.ArmInterrupt(InterruptedLine(directory_, values_.log_file_name));
    screen.PrepareScreen();
    if (!screen.BuildWindows()) {
      stopper.FatalStop(StopText(Stop::kInitializingWindows),
                        "the windows do not fit on the screen");
    }
    stopper.WindowsAreUp();
    screen.ShowStartScreen();
    const LogStageContext stage{
        files_,  parts_.syscalls,       calendar_.clock(), screen,
        stopper, values_.log_file_name, parts_.holders,    wait_limit_ms_};
    LockDirectory(stage, holdings.lock);
    LogFiles& log_files = holdings.files.emplace();
    OpenLogForTrimming(stage, log_files);
    holdings.WatchFiles(values_.log_file_name);
    screen.DrawLabels();
    TrimPass pass(
        TrimPassSetup{files_, log_files.old_log, &log_files.temp_log, calendar_,
                      screen, values_.cutoff_date, values_.log_file_name},
        values_.progress);
    pass.Run();
    const HolderVisibility visibility = ReplaceLog(stage, log_files, pass);
    holdings.Disarm();
    log_trimmed_ = true;
    holdings.lock.Release();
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

  // --all: every log the directory holds, each trimmed as /L# trims it,
  // or reported on, one after the other.
  void TrimBoard(const TrimRequest& trim) {
    const std::vector<std::string> logs = FindBoardLogs(parts_.syscalls);
    if (logs.empty()) {
      ReportNoLog(diagnostics_);
      throw RunEnded{kExitStopped};
    }
    const bool all_done =
        trim.dry_run ? DryRunBoard(logs) : TrimEveryLog(trim.verbose);
    if (!all_done) throw RunEnded{kExitStopped};
  }

  static void ReportNoLog(const Diagnostics& diagnostics) {
    diagnostics.Report("No activity log found",
                       "none of ACTIVITY.001 to ACTIVITY.250 is here");
  }

  // One report a log, an empty line between two; a log that cannot be
  // read is one line on standard error, and the others are still reported.
  bool DryRunBoard(const std::vector<std::string>& logs) {
    bool all_reported = true;
    bool reported_any = false;
    for (const std::string& log : logs) {
      StartLog(log);
      HeldConsole report(parts_.console, true);
      try {
        DryRun(DryRunContext{files_, parts_.syscalls, calendar_, report,
                             diagnostics_, parts_.holders, true},
               values_);
      } catch (const LogEnded&) {
        all_reported = false;
        continue;
      }
      if (reported_any) parts_.console.Write("\n");
      report.Release();
      reported_any = true;
    }
    return all_reported;
  }

  // The log's name and fresh figures; the cutoff stays the run's.
  void StartLog(const std::string& log) {
    values_.log_file_name = log;
    values_.progress = Progress{};
    values_.progress.new_log_starts_date =
        FormatDate(kDatePicture, values_.cutoff_date + 1);
  }

  // Under the one lock, each log on its own; a log that others hold open
  // is put aside and tried again after the others. The logs are those
  // found once the lock is held. True when every log was trimmed.
  bool TrimEveryLog(bool verbose) {
    const OpenedScreen screen_parts = OpenScreen();
    HeldConsole later_out(parts_.console, screen_parts.seen);
    HeldConsole later_err(parts_.error_console, screen_parts.seen);
    const Diagnostics log_lines{later_err, directory_};
    FatalStopHandler stopper(files_, calendar_, parts_.console, diagnostics_,
                             screen_parts.error_presentation,
                             values_.saved_text_attribute);
    TrimHoldings holdings(parts_.syscalls, parts_.interrupt_cleanup);
    stopper.LetsGoOf(holdings);
    BoardRun board{screen_parts.screen,        stopper, holdings, later_out,
                   WaitBudget(wait_limit_ms_), verbose};
    bool all_trimmed = false;
    try {
      OpenBoardScreen(board);
      stopper.StopOnlyTheLog(log_lines);
      const std::vector<std::string> logs = FindBoardLogs(parts_.syscalls);
      all_trimmed = !logs.empty() && TrimLogs(board, logs);
      if (logs.empty()) ReportNoLog(log_lines);
    } catch (...) {
      later_out.Release();
      later_err.Release();
      throw;
    }
    holdings.lock.Release();
    board.screen.TearDownWindows(values_.saved_text_attribute);
    board.screen.ShowClosingScreen();
    later_out.Release();
    later_err.Release();
    return all_trimmed;
  }

  // What the trims of the board's logs share.
  struct BoardRun {
    Screen& screen;
    FatalStopHandler& stopper;
    TrimHoldings& holdings;
    Console& verbose_lines;
    WaitBudget budget;
    bool verbose;
  };

  void OpenBoardScreen(BoardRun& board) {
    board.screen.PrepareScreen();
    if (!board.screen.BuildWindows()) {
      board.stopper.FatalStop(StopText(Stop::kInitializingWindows),
                              "the windows do not fit on the screen");
    }
    board.stopper.WindowsAreUp();
    board.screen.ShowStartScreen();
    LockDirectory(BoardStage(board, false), board.holdings.lock);
  }

  LogStageContext BoardStage(BoardRun& board, bool put_aside_when_held) {
    return LogStageContext{files_,
                           parts_.syscalls,
                           calendar_.clock(),
                           board.screen,
                           board.stopper,
                           values_.log_file_name,
                           parts_.holders,
                           board.budget.LeftMs(),
                           &board.budget,
                           put_aside_when_held};
  }

  bool TrimLogs(BoardRun& board, const std::vector<std::string>& logs) {
    bool all_trimmed = true;
    bool first = true;
    std::vector<std::string> put_aside;
    for (const std::string& log : logs) {
      const LogOutcome outcome = TrimBoardLog(board, log, true, first);
      first = false;
      if (outcome == LogOutcome::kPutAside) put_aside.push_back(log);
      if (outcome == LogOutcome::kStopped) all_trimmed = false;
    }
    for (const std::string& log : put_aside) {
      if (TrimBoardLog(board, log, false, false) != LogOutcome::kTrimmed) {
        all_trimmed = false;
      }
    }
    return all_trimmed;
  }

  LogOutcome TrimBoardLog(BoardRun& board, const std::string& log,
                          bool put_aside_when_held, bool first) {
    StartLog(log);
    try {
      try {
        BoardLogStages(board, put_aside_when_held, first);
      } catch (const std::bad_alloc&) {
        if (board.stopper.stopping()) throw;
        board.holdings.RemoveUnfinishedTemp(files_);
        files_.TakeFailure();
        board.stopper.FatalStop(out_of_memory_, FailureReason(ENOMEM));
      }
    } catch (const LogEnded&) {
      return LogOutcome::kStopped;
    } catch (const LogPutAside&) {
      board.holdings.CloseHeldFiles();
      files_.TakeFailure();
      return LogOutcome::kPutAside;
    }
    return LogOutcome::kTrimmed;
  }

  void BoardLogStages(BoardRun& board, bool put_aside_when_held, bool first) {
    TrimHoldings& holdings = board.holdings;
    holdings.ArmInterrupt(InterruptedLine(directory_, values_.log_file_name));
    if (!first) board.screen.ClearProgress();
    const LogStageContext stage = BoardStage(board, put_aside_when_held);
    LogFiles& log_files = holdings.files.emplace();
    OpenLogForTrimming(stage, log_files);
    holdings.WatchFiles(values_.log_file_name);
    board.screen.DrawLabels();
    TrimPass pass(
        TrimPassSetup{files_, log_files.old_log, &log_files.temp_log, calendar_,
                      board.screen, values_.cutoff_date, values_.log_file_name},
        values_.progress);
    pass.Run();
    const HolderVisibility visibility = ReplaceLog(stage, log_files, pass);
    holdings.CloseHeldFiles();
    if (!board.verbose) return;
    TrimFigures figures =
        FiguresOf(values_.log_file_name, values_.cutoff_date, values_.progress,
                  pass.Summary(), calendar_);
    figures.unseen_processes = UnseenProcesses(visibility);
    board.verbose_lines.Write(SummaryLine(figures) + "\n");
  }

  const RunPlatform& parts_;
  Calendar& calendar_;
  FileLayer files_;
  // The directory the run works in, as its lines name it.
  std::string directory_;
  Diagnostics diagnostics_;
  // Made at the start, so that a run out of memory need not make them.
  const StopText out_of_memory_;
  std::string out_of_memory_line_;
  RunValues values_;
  int wait_limit_ms_ = kLockWaitLimitMs;
  bool log_trimmed_ = false;
};

}  // namespace

int RunKestro(const std::vector<std::string>& arguments,
              const RunPlatform& parts) {
  try {
    return Run(parts).Execute(arguments);
  } catch (const std::bad_alloc&) {
    // Not even the run's own values could be made.
    return kExitStopped;
  }
}

}  // namespace kestro
