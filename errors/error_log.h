#ifndef KESTRO_ERRORS_ERROR_LOG_H_
#define KESTRO_ERRORS_ERROR_LOG_H_

#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "errors/diagnostics.h"
#include "files/file_failure.h"
#include "platform/console.h"
#include "files/text_file.h"

namespace kestro {

inline constexpr char kErrorLogName[] = "kestro.err";
inline constexpr int kNodeNumber = 0;

// Line 3 of a record: "Date : mm/dd/yy  Time : hh:mm  Node : nn".
std::string ErrorRecordStamp(DateNumber date, TimeOfDay time, int node);

// Appends one three-line record for `message` to "kestro.err". Returns no
// failure, or, when the file can be neither opened nor created (memory
// running out included), why, with nothing written.
FileFailure WriteErrorLog(FileLayer& files, Calendar& calendar,
                          std::string_view message);

// The stop for an error log that cannot be written: its own fixed message on
// the console, why on standard error, and the end of the run (exit code 1).
// Builds no text of its own, so that it still works when memory has run
// out.
[[noreturn]] void ErrorLogFailureStop(Console& console,
                                      const Diagnostics& diagnostics,
                                      const FileFailure& failure);

}  // namespace kestro

#endif  // KESTRO_ERRORS_ERROR_LOG_H_
