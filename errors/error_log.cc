/*
 * Appends a three-line record to the error log: a rule of 79 hyphens, the message, then a stamp of
 * date, time and node. If the log cannot be opened, a fixed text goes to the console and the
 * diagnostics, and an exception ends the run.
 */
#include "errors/error_log.h"

#include <cstdio>
#include <string>

#include "errors/run_ended.h"
#include "trim/failure_reason.h"

namespace kestro {
namespace {

constexpr std::size_t kMaxMessageLength = 255;

constexpr char kErrorLogFailure[] =
    "ERROR!  Writing to the error log.  Program halted!";

[[noreturn]] void ErrorLogFailureStop(Console& console,
                                      const Diagnostics& diagnostics,
                                      int code) {
  console.Write(std::string("\a\n") + kErrorLogFailure + "\n");
  diagnostics.Report(kErrorLogFailure, FailureReason(code));
  console.NormalCursor();
  throw RunEnded{kExitStopped};
}

}  // namespace

std::string ErrorRecordStamp(DateNumber date, TimeOfDay time, int node) {
  char node_text[16];
  // Pads to two columns: node 0 becomes " 0" and node 12 stays "12", while a longer number is kept
  // whole.
  std::snprintf(node_text, sizeof node_text, "%2d", node);
  std::string stamp = "Date : ";
  stamp += FormatDate(kDatePicture, date);
  stamp += "  Time : ";
  stamp += FormatTime(kTimePicture, time);
  stamp += "  Node : ";
  stamp += node_text;
  return stamp;
}

void WriteErrorLog(FileLayer& files, Calendar& calendar, Console& console,
                   const Diagnostics& diagnostics, std::string_view message) {
  TextFile error_log;
  files.OpenForAppending(error_log, kErrorLogName);
  // The stop throws, so the writes below run only when the open left no failure code.
  if (const int code = files.TakeFailureCode(); code != 0) {
    ErrorLogFailureStop(console, diagnostics, code);
  }
  files.WriteLine(error_log, std::string(79, '-'));
  // Cuts a 300-character message to its first 255; a shorter or empty one is passed whole.
  files.WriteLine(error_log, message.substr(0, kMaxMessageLength));
  const DateNumber today = calendar.TodayDate();
  const TimeOfDay now = calendar.ClockSeconds();
  files.WriteLine(error_log, ErrorRecordStamp(today, now, kNodeNumber));
  // A record that could not be completed is not reported: the stop that
  // wrote it goes on to show its own message.
  files.CloseTextFile(error_log);
}

}  // namespace kestro
