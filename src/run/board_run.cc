#include "run/board_run.h"

#include <cerrno>
#include <new>
#include <vector>

#include "files/failure_reason.h"
#include "run/board_logs.h"
#include "run/board_table.h"
#include "run/dry_run.h"
#include "run/held_console.h"
#include "run/log_trim.h"
#include "run/quiet_log.h"
#include "run/stop_catch.h"
#include "run/trim_holdings.h"
#include "run/trim_report.h"
#include "stops/fatal_stop.h"
#include "stops/run_ended.h"
#include "trim/directory_lock.h"
#include "trim/log_replacement.h"
#include "trim/trim_pass.h"
#include "trim/wait_budget.h"

namespace kestro {
namespace {

// The log's name and fresh figures; the cutoff stays the run's.
void StartLog(RunValues& values, const std::string& log) {
  values.log_file_name = log;
  values.progress = Progress{};
  values.progress.new_log_starts_date =
      FormatDate(kDatePicture, values.cutoff_date + 1);
}

// Says so on `lines` when the log has gone quiet; true when it has.
bool ToldIfQuiet(const BoardContext& board, const TrimFigures& figures,
                 Console& lines) {
  if (!board.values.quiet_days) return false;
  const auto line =
      QuietLine(board.directory, figures, *board.values.quiet_days);
  if (line) lines.Write(*line);
  return line.has_value();
}

// How the trim of one of the board's logs ended.
enum class LogOutcome { kTrimmed, kStopped, kPutAside };

// The trims of the board's logs, one after the other, with what they
// share: the screen, the stop, the lock and the wait budget.
class BoardTrim {
 public:
  BoardTrim(const BoardContext& board, Screen& screen, FatalStopHandler& stops,
            TrimHoldings& holdings, Console& verbose_lines,
            Console& quiet_lines, bool verbose)
      : board_(board),
        screen_(screen),
        stops_(stops),
        holdings_(holdings),
        verbose_lines_(verbose_lines),
        quiet_lines_(quiet_lines),
        verbose_(verbose),
        budget_(board.wait_limit_ms) {}

  // The windows, the start screen and the lock, whose failures end the
  // whole run; memory that runs out meanwhile is left to the run's entry
  // point.
  void Open() {
    RunStages(StopCatch(stops_), StopEnds::kTheRun, [&] {
      ShowTheStartScreen(screen_, stops_);
      LockDirectory(Stage(false), holdings_.lock,
                    FindBoardLogs(board_.parts.syscalls));
    });
    holdings_.WatchLock();
  }

  // True when every log was trimmed and none has gone quiet.
  bool TrimLogs(const std::vector<std::string>& logs) {
    bool all_trimmed = true;
    bool first = true;
    std::vector<std::string> put_aside;
    for (const std::string& log : logs) {
      const LogOutcome outcome = TrimLog(log, true, first);
      first = false;
      if (outcome == LogOutcome::kPutAside) put_aside.push_back(log);
      if (outcome == LogOutcome::kStopped) all_trimmed = false;
    }
    for (const std::string& log : put_aside) {
      if (TrimLog(log, false, false) != LogOutcome::kTrimmed) {
        all_trimmed = false;
      }
    }
    return all_trimmed && !any_quiet_;
  }

 private:
  LogStageContext Stage(bool put_aside_when_held) {
    return LogStageContext{board_.files,
                           board_.parts.syscalls,
                           board_.calendar.clock(),
                           screen_,
                           board_.values.log_file_name,
                           board_.parts.holders,
                           budget_.LeftMs(),
                           &budget_,
                           put_aside_when_held};
  }

  LogOutcome TrimLog(const std::string& log, bool put_aside_when_held,
                     bool first) {
    StartLog(board_.values, log);
    LogOutcome outcome = LogOutcome::kStopped;
    // A stop here ends only this log: the others are still trimmed.
    RunStages(LogTrimStops(stops_, holdings_, board_.out_of_memory),
              StopEnds::kTheLog,
              [&] { outcome = LogStages(put_aside_when_held, first); });
    return outcome;
  }

  LogOutcome LogStages(bool put_aside_when_held, bool first) {
    RunValues& values = board_.values;
    holdings_.ArmInterrupt(
        InterruptedLine(board_.directory, values.log_file_name));
    if (!first) screen_.ClearProgress();
    // The -v line and the look for a quiet log count the kept sessions.
    const std::optional<TrimFigures> figures =
        TrimLockedLog(Stage(put_aside_when_held), holdings_, board_.calendar,
                      values, verbose_ || values.quiet_days.has_value());
    holdings_.CloseHeldFiles();
    // Its new log was removed.
    if (!figures) return LogOutcome::kPutAside;
    if (verbose_) verbose_lines_.Write(SummaryLine(*figures) + "\n");
    if (ToldIfQuiet(board_, *figures, quiet_lines_)) any_quiet_ = true;
    return LogOutcome::kTrimmed;
  }

  const BoardContext& board_;
  Screen& screen_;
  FatalStopHandler& stops_;
  TrimHoldings& holdings_;
  Console& verbose_lines_;
  Console& quiet_lines_;
  const bool verbose_;
  WaitBudget budget_;
  bool any_quiet_ = false;
};

}  // namespace

bool FindsBoardLogs(const BoardContext& board) {
  if (!FindBoardLogs(board.parts.syscalls).empty()) return true;
  ReportNoLog(board.diagnostics);
  return false;
}

bool DryRunBoard(const BoardContext& board) {
  Console& table = board.parts.console;
  bool all_reported = true;
  bool any_quiet = false;
  bool reported_any = false;
  std::vector<std::string> notes;
  std::string unseen_processes;
  DryRunStops stops(board.diagnostics);
  for (const std::string& log : FindBoardLogs(board.parts.syscalls)) {
    StartLog(board.values, log);
    TrimFigures figures;
    // A log that cannot be read ends only its own report.
    if (!RunStages(StopCatch(stops), StopEnds::kTheLog, [&] {
          figures = DryRun(
              DryRunContext{board.files, board.parts.syscalls, board.calendar,
                            board.diagnostics, board.parts.holders},
              board.values);
        })) {
      all_reported = false;
      continue;
    }
    // What each undo would put back is a report of its own.
    if (figures.restored) {
      table.Write(ReportLines(figures));
      continue;
    }
    if (!reported_any) table.Write(BoardTableHeader());
    reported_any = true;
    table.Write(BoardTableRow(figures));
    for (std::string& note : BoardTableNotes(figures)) {
      notes.push_back(std::move(note));
    }
    // What /proc hides, it hides from the look at every log alike.
    if (!figures.unseen_processes.empty()) {
      unseen_processes = figures.unseen_processes;
    }
    if (ToldIfQuiet(board, figures, board.diagnostics.console)) {
      any_quiet = true;
    }
  }
  if (!unseen_processes.empty()) {
    notes.push_back("Processes not seen: " + unseen_processes);
  }
  for (const std::string& note : notes) table.Write(note + "\n");
  return all_reported && !any_quiet;
}

// While the display is seen, the lines for standard output and standard
// error wait until the closing screen, so that none crosses it.
bool TrimEveryLog(const BoardContext& board, const OpenedScreen& opened,
                  bool verbose) {
  const RunPlatform& parts = board.parts;
  HeldConsole later_out(parts.console, opened.seen);
  HeldConsole later_err(parts.error_console, opened.seen,
                        parts.interrupt_cleanup);
  const Diagnostics log_lines{later_err, board.directory};
  FatalStopHandler stops(board.files, board.calendar, parts.console, log_lines,
                         opened.error_presentation,
                         board.values.saved_text_attribute);
  TrimHoldings holdings(parts.syscalls, parts.interrupt_cleanup);
  stops.LetsGoOf(holdings);
  BoardTrim trim(board, opened.screen, stops, holdings, later_out, later_err,
                 verbose);
  bool all_trimmed = false;
  try {
    trim.Open();
    const std::vector<std::string> logs = FindBoardLogs(parts.syscalls);
    if (logs.empty()) ReportNoLog(log_lines);
    all_trimmed = !logs.empty() && trim.TrimLogs(logs);
  } catch (...) {
    // No other run waits while the held lines wait for their readers.
    holdings.ReleaseLock();
    later_out.Release();
    later_err.Release();
    throw;
  }
  holdings.ReleaseLock();
  opened.screen.TearDownWindows(board.values.saved_text_attribute);
  opened.screen.ShowClosingScreen();
  later_out.Release();
  later_err.Release();
  return all_trimmed;
}

}  // namespace kestro
