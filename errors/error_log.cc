#include "errors/error_log.h"

#include <cstdio>

#include "errors/run_ended.h"

namespace kestro {
namespace {

constexpr std::size_t kMaxMessageLength = 255;

[[noreturn]] void ErrorLogFailureStop(Console& console) {
  console.Write("\a\nERROR!  Writing to the error log.  Program halted!\n");
  console.NormalCursor();
  throw RunEnded{kExitStopped};
}

}  // namespace

std::string ErrorRecordStamp(DateNumber date, TimeOfDay time, int node) {
  char node_text[16];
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
                   std::string_view message) {
  TextFile error_log;
  files.OpenForAppending(error_log, kErrorLogName);
  if (files.TakeFailureCode() != 0) ErrorLogFailureStop(console);
  files.WriteLine(error_log, std::string(79, '-'));
  files.WriteLine(error_log, message.substr(0, kMaxMessageLength));
  const DateNumber today = calendar.TodayDate();
  const TimeOfDay now = calendar.ClockSeconds();
  files.WriteLine(error_log, ErrorRecordStamp(today, now, kNodeNumber));
  // A record that could not be completed is not reported: the stop that
  // wrote it goes on to show its own message.
  files.CloseTextFile(error_log);
}

}  // namespace kestro
