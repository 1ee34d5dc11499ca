#ifndef KESTRO_TRIM_TRIM_PASS_H_
#define KESTRO_TRIM_TRIM_PASS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "trim/progress.h"
#include "trim/text_file.h"
#include "trim/trim_listener.h"
#include "trim/trim_summary.h"

namespace kestro {

// What one trim pass reads, writes and reports to.
struct TrimPassParts {
  FileLayer& files;
  TextFile& old_log;
  // Null for a dry run: the pass then writes nothing and only counts.
  TextFile* temp_log;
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
  // The whole lines that the old log has gained since, those that begin
  // before `up_to` (a file that grows as fast as it is read would keep the
  // pass going); true when there were any.
  bool CatchUp(std::uint64_t up_to = UINT64_MAX);
  // A last line without a line end, once the old log can grow no more.
  void Finish();

  // The figures of what the pass has read so far.
  TrimSummary Summary() const;

 private:
  enum class Mode { kScan, kSkip, kCopy };

  void Take();
  void Scan();
  void Copy();
  void Write();
  void WriteText(std::string_view text);
  std::string Text(std::string_view before) const;

  const TrimPassParts parts_;
  FileLayer& files_;
  Progress& progress_;
  Mode mode_ = Mode::kScan;
  std::string line_;
  TrimSummary summary_;
  // Where in the old log the pass's first line begins, once it has one,
  // and where its kept part begins.
  bool started_ = false;
  std::uint64_t first_offset_ = 0;
  std::uint64_t kept_offset_ = 0;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_TRIM_PASS_H_
