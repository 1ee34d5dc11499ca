#ifndef KESTRO_TRIM_TRIM_PASS_H_
#define KESTRO_TRIM_TRIM_PASS_H_

#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "trim/progress.h"
#include "trim/text_file.h"
#include "trim/trim_listener.h"

namespace kestro {

// What one trim pass reads, writes and reports to.
struct TrimPassParts {
  FileLayer& files;
  TextFile& old_log;
  TextFile& temp_log;
  Calendar& calendar;
  TrimListener& listener;
  DateNumber cutoff_date;
  std::string_view log_file_name;
};

// Writes the header and every line of the old log from the first session
// dated after the cutoff into the temporary file, keeping the counters and
// date texts of `progress`. The old log may still grow while the pass
// works, so the pass can go on where it stopped. A read or write failure
// ends the pass's reading and stays pending for the caller.
class TrimPass {
 public:
  TrimPass(const TrimPassParts& parts, Progress& progress);

  // The header, then every whole line the old log holds now.
  void Run();
  // The whole lines that the old log has gained since; true when there
  // were any.
  bool CatchUp();
  // A last line without a line end, once the old log can grow no more.
  void Finish();

 private:
  enum class Mode { kScan, kSkip, kCopy };

  void Take();
  void Scan();
  void Copy();
  void Write();
  std::string Text(std::string_view before) const;

  const TrimPassParts parts_;
  FileLayer& files_;
  Progress& progress_;
  Mode mode_ = Mode::kScan;
  std::string line_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_TRIM_PASS_H_
