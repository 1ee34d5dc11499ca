#ifndef KESTRO_ERRORS_ERROR_LOG_H_
#define KESTRO_ERRORS_ERROR_LOG_H_

#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "errors/diagnostics.h"
#include "toolkit/console.h"
#include "trim/text_file.h"

namespace kestro {

inline constexpr char kErrorLogName[] = "kestro.err";
inline constexpr int kNodeNumber = 0;

// Line 3 of a record: "Date : mm/dd/yy  Time : hh:mm  Node : nn".
std::string ErrorRecordStamp(DateNumber date, TimeOfDay time, int node);

// Appends one three-line record for `message` to "kestro.err". When the file
// can be neither opened nor created, says so on the console, and why on
// standard error, and ends the run (exit code 1) without recording or
// showing the message.
void WriteErrorLog(FileLayer& files, Calendar& calendar, Console& console,
                   const Diagnostics& diagnostics, std::string_view message);

}  // namespace kestro

#endif  // KESTRO_ERRORS_ERROR_LOG_H_
