#ifndef KESTRO_STOPS_ERROR_LOG_H_
#define KESTRO_STOPS_ERROR_LOG_H_

#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "files/file_failure.h"
#include "files/text_file.h"
#include "platform/console.h"
#include "stops/diagnostics.h"

namespace kestro {

inline constexpr char kErrorLogName[] = "kestro.err";
inline constexpr int kNodeNumber = 0;

// Line 3 of a record: "Date : mm/dd/yy  Time : hh:mm  Node : nn".
std::string ErrorRecordStamp(DateNumber date, TimeOfDay time, int node);

// Why the error log holds no record of a stop: the file could be neither
// opened nor created, or the record could not be written whole (a full
// disk, a file size limit). Such a record is cut back to where the file
// ended; `torn` when even that failed, so that part of it stays.
struct ErrorLogFailure {
  FileFailure failure;
  bool torn = false;

  bool failed() const { return failure.failed(); }
};

// Appends one three-line record for `message` to "kestro.err", its text
// escaped where it holds control bytes. Returns no failure, or why the
// record is not there (memory running out included); the file then holds
// what it held before, unless the failure says it is torn.
ErrorLogFailure WriteErrorLog(FileLayer& files, Calendar& calendar,
                              std::string_view message);

// The stop for an error log that cannot be written, which ends the whole
// run: its own fixed message on the console, and why on standard error.
// The message is fixed text, which needs no memory; the why does, and
// whoever shows the stop is left to cut it short when memory has run out.
void ErrorLogFailureStop(Console& console, const Diagnostics& diagnostics,
                         const ErrorLogFailure& failure);

}  // namespace kestro

#endif  // KESTRO_STOPS_ERROR_LOG_H_
