#include "run/kestro_run.h"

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
#include "run/command_line.h"
#include "run/dry_run.h"
#include "run/request.h"
#include "run/run_values.h"
#include "run/trim_report.h"
#include "run/usage_screen.h"
#include "trim/directory_lock.h"
#include "trim/log_archive.h"
#include "trim/log_replacement.h"
#include "trim/stop_messages.h"
#include "trim/text_file.h"
#include "trim/trim_pass.h"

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
  // An interrupt before the replacement cuts the archive back as well.
  void WatchArchive() {
    if (interrupt_cleanup_ != nullptr && archive) {
      interrupt_cleanup_->CutBackOnInterrupt(
          archive->descriptor(), static_cast<off_t>(archive->size_before()));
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
    if (archive) archive->CutBack();
    archive.reset();
    files.reset();
  }
  void ReleaseLock() override { lock.Release(); }

  DirectoryLock lock;
  std::optional<LogFiles> files;
  // Reads the old log in `files`, so it goes first.
  std::optional<LogArchive> archive;

 private:
  InterruptCleanup* interrupt_cleanup_;
};

// Where a stop before the screen exists would show its window.
class NoErrorWindow final : public ErrorPresentation {
 public:
  void ShowInErrorWindow(std::string_view) override {}
};

class Run {
 public:
  explicit Run(const RunPlatform& parts)
      : parts_(parts),
        calendar_(parts.calendar),
        files_(parts.syscalls),
        diagnostics_{parts.error_console, parts.directory},
        out_of_memory_(Stop::kOutOfMemory),
        out_of_memory_line_(DiagnosticLine(parts.directory,
                                           out_of_memory_.core(),
                                           FailureReason(ENOMEM)) +
                            "\n") {}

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
    const Request request = ReadRequest(SplitWords(arguments));
    if (const auto* error = std::get_if<UsageError>(&request)) {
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
    values_.trim_days = trim.command_line.trim_days;
    values_.log_file_name = trim.command_line.log_file_name;
    values_.archive_directory = trim.archive_directory;
    ComputeDates();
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
    holdings.ArmInterrupt(
        InterruptedLine(parts_.directory, values_.log_file_name));
    screen.PrepareScreen();
    if (!screen.BuildWindows()) {
      stopper.FatalStop(StopText(Stop::kInitializingWindows),
                        "the windows do not fit on the screen");
    }
    stopper.WindowsAreUp();
    screen.ShowStartScreen();
    const LogStageContext stage{
        files_,  parts_.syscalls,       calendar_.clock(), screen,
        stopper, values_.log_file_name, parts_.holders,    kLockWaitLimitMs};
    LockDirectory(stage, holdings.lock);
    LogFiles& log_files = holdings.files.emplace();
    OpenLogForTrimming(stage, log_files);
    LogStageContext archived_stage = stage;
    if (values_.archive_directory) {
      archived_stage.archive = &OpenArchive(archived_stage, holdings);
    }
    holdings.WatchFiles(values_.log_file_name);
    holdings.WatchArchive();
    screen.DrawLabels();
    TrimPass pass(
        TrimPassSetup{files_, log_files.old_log, &log_files.temp_log, calendar_,
                      screen, values_.cutoff_date, values_.log_file_name},
        values_.progress);
    pass.SendDroppedTo(archived_stage.archive);
    if (verbose) pass.CountSessionsAfterToday();
    pass.Run();
    const HolderVisibility visibility =
        ReplaceLog(archived_stage, log_files, pass);
    if (archived_stage.archive) FinishArchive(stage, *archived_stage.archive);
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
      if (holdings.archive) {
        figures.archive_path = holdings.archive->path();
        figures.archive_bytes = holdings.archive->bytes_in();
      }
      parts_.console.Write(SummaryLine(figures) + "\n");
    }
  }

  LogArchive& OpenArchive(const LogStageContext& stage,
                          TrimHoldings& holdings) {
    LogArchive& archive = holdings.archive.emplace(
        files_, parts_.syscalls, holdings.files->old_log,
        *values_.archive_directory,
        ArchiveFileName(values_.log_file_name, calendar_.startup_year(),
                        calendar_.startup_month()));
    OpenArchiveForTrimming(stage, *holdings.files, archive);
    return archive;
  }

  const RunPlatform& parts_;
  Calendar& calendar_;
  FileLayer files_;
  const Diagnostics diagnostics_;
  // Made at the start, so that a run out of memory need not make them.
  const StopText out_of_memory_;
  const std::string out_of_memory_line_;
  RunValues values_;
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
