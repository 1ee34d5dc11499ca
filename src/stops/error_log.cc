#include "stops/error_log.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <tuple>

#include "files/failure_reason.h"
#include "files/visible_text.h"
#include "trim/stop_messages.h"

namespace kestro {
namespace {

constexpr std::size_t kMaxMessageLength = 255;

constexpr char kTornNote[] = "; the record is left torn in kestro.err";

// The whole record goes out in one write once it is made, so that it is
// either all there or, cut back, not at all.
ErrorLogFailure AppendRecord(FileLayer& files, Calendar& calendar,
                             std::string_view message) {
  TextFile error_log;
  if (const FileFailure failure =
          files.OpenForAppending(error_log, kErrorLogName);
      failure.failed()) {
    return {failure};
  }
  // Where a torn record would be cut back to; a file whose size cannot be
  // had gets nothing, so that nothing of it is ever cut.
  const FileResult<std::uint64_t> ended = files.FileSize(error_log);
  if (ended.failed()) {
    std::ignore = files.CloseTextFile(error_log);
    return {ended.failure};
  }
  FileFailure failure = files.WriteLine(error_log, std::string(79, '-'));
  if (!failure.failed()) {
    failure = files.WriteLine(
        error_log, VisibleText(message.substr(0, kMaxMessageLength)));
  }
  const DateNumber today = calendar.TodayDate();
  const TimeOfDay now = calendar.ClockSeconds();
  if (!failure.failed()) {
    failure =
        files.WriteLine(error_log, ErrorRecordStamp(today, now, kNodeNumber));
  }
  if (!failure.failed()) failure = files.WriteOut(error_log);
  if (failure.failed()) {
    return {failure, !files.CutBackAndClose(error_log, ended.value)};
  }
  // The record is whole in the file; a sync or close that fails after it
  // is not reported: the stop that wrote it goes on to show its message.
  std::ignore = files.CloseTextFile(error_log);
  return {};
}

}  // namespace

void ErrorLogFailureStop(Console& console, const Diagnostics& diagnostics,
                         const ErrorLogFailure& failure) {
  const FixedStopText stop = FixedStopTextOf(StopStep::kErrorLog);
  console.Write("\a\n");
  console.Write(stop.lead);
  console.Write(stop.core);
  console.Write(stop.ending);
  console.Write("\n");
  std::string reason = FailureReason(failure.failure);
  if (failure.torn) reason += kTornNote;
  diagnostics.Report(stop.core, reason);
}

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

ErrorLogFailure WriteErrorLog(FileLayer& files, Calendar& calendar,
                              std::string_view message) {
  // The record is what a stop must leave; when memory for its buffer or
  // text is gone, that is the error log's own failure, and nothing of a
  // record whose buffer was never written reaches the file.
  try {
    return AppendRecord(files, calendar, message);
  } catch (const std::bad_alloc&) {
    return {FileFailure::System(ENOMEM)};
  }
}

}  // namespace kestro
