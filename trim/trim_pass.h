#ifndef KESTRO_TRIM_TRIM_PASS_H_
#define KESTRO_TRIM_TRIM_PASS_H_

#include <string_view>

#include "calendar/calendar.h"
#include "screen/progress.h"
#include "screen/screen.h"
#include "trim/text_file.h"

namespace kestro {

// What one trim pass reads, writes and reports to.
struct TrimPassParts {
  FileLayer& files;
  TextFile& old_log;
  TextFile& temp_log;
  Calendar& calendar;
  Screen& screen;
  DateNumber cutoff_date;
  std::string_view log_file_name;
};

// Writes the header and every line of the old log from the first session
// dated after the cutoff into the temporary file, keeping the counters and
// date texts of `progress`. A read or write failure ends the pass (the file
// layer then reports end of file) and stays pending for the caller.
void TrimPass(const TrimPassParts& parts, Progress& progress);

}  // namespace kestro

#endif  // KESTRO_TRIM_TRIM_PASS_H_
