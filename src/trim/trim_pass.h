#ifndef KESTRO_TRIM_TRIM_PASS_H_
#define KESTRO_TRIM_TRIM_PASS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "files/text_file.h"
#include "platform/progress.h"
#include "platform/trim_listener.h"
#include "trim/dropped_bytes.h"
#include "trim/log_pass.h"
#include "trim/paced_reads.h"
#include "trim/trim_summary.h"

namespace kestro {

// How much of the old log the pass works through between two refreshes of
// its listener, at most (and the rest of a line): small enough that the
// screen's figures move many times a second even where the pass is slow.
inline constexpr std::size_t kRefreshBytes = 1024 * 1024;

// What one trim pass reads, writes and reports to.
struct TrimPassSetup {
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
// works, so the pass can go on where it stopped. Run, CatchUp, Finish and
// StartOver return the first failure of reading the old log or writing the
// new one: the pass stops there, and reads and writes nothing after it, so
// that no line is written behind one that was lost.
//
// The pass takes whole stretches of the buffer at once: it looks for the
// session and separator marks, counts the lines in between, and copies runs
// of lines as they stand. A line the reader hands out on its own (a long
// one that the buffer's end cut, or the last one without a line end) is a
// stretch of that line alone, taken by the same steps. It works the same
// way whoever listens. The listener is refreshed wherever every line read
// so far is counted: after each piece of at most about kRefreshBytes,
// before each read, when the first kept session is written and at the end;
// never twice for the same lines.
class TrimPass final : public LogPass {
 public:
  TrimPass(const TrimPassSetup& setup, Progress& progress);

  // The header, then every whole line the old log holds now.
  FileFailure Run();
  // Every whole line the old log holds now from where it is read, as it
  // stands: no header written, nothing dropped, whatever the dates (an
  // undo of a trim, whose own lines come first).
  FileFailure RunKeepingEveryLine();
  FileResult<bool> CatchUp(std::uint64_t up_to = UINT64_MAX) override;
  FileFailure Finish() override;
  FileFailure StartOver() override;

  // The figures of what the pass has read so far.
  TrimSummary Summary() const;

  // From now on `sink` is told which bytes of the old log are dropped,
  // the old log's first line among them.
  void SendDroppedTo(DroppedBytesSink* sink) { dropped_sink_ = sink; }
  // Reads the date of every kept session as well, which costs a look at
  // every kept line: for the figures of a report (the sessions, those dated
  // after today, the newest).
  void LookAtKeptSessions() { look_at_kept_ = true; }

 private:
  enum class Mode { kScan, kSkip, kCopy };

  // The next whole lines the buffer holds, without reading on; false when
  // it holds none.
  bool TakeWholeLines();
  void HandleStretch(const Stretch& stretch);
  // One line as a stretch of that line alone.
  void HandleLine(const Line& line);
  // Some lines from `at` of a piece that ends at `end`, by the mode; where
  // they end.
  const char* HandlePiece(const char* at, const char* end);
  const char* ScanStretch(const char* at, const char* end);
  const char* SkipStretch(const char* at, const char* end);
  const char* CopyStretch(const char* at, const char* end);
  void ScanSessionLine(const Line& line);
  // The whole line at `begin` of a stretch that ends at `end`; `next` is
  // where the line after it begins.
  Line LineAt(const char* begin, const char* end, const char*& next) const;
  // The date text of the last session line among the clean lines of
  // [at, end), if there is one.
  bool LastSessionDate(const char* at, const char* end,
                       std::string_view& date_text) const;

  void NoteFirstLine(std::uint64_t offset);
  // While the pass drops lines: everything before `end` in the old log is
  // dropped.
  void DroppedUpTo(std::uint64_t end);
  void NoteSession(DateNumber date);
  void NoteKeptSession(std::string_view date_text);
  void NoteKeptSessionsIn(const char* at, const char* end);
  void CountDropped(std::size_t lines);
  void RefreshListener();
  void Write(const Line& line);
  void WriteText(std::string_view text);
  void WriteBytes(std::string_view bytes);
  DateNumber SessionDate(std::string_view date_text);
  std::string BracketedName(std::string_view before) const;

  const TrimPassSetup setup_;
  FileLayer& files_;
  Progress& progress_;
  // Reads that end soon enough for the listener's figures to keep moving
  // whatever the disk's speed.
  PacedReads reads_;
  Mode mode_ = Mode::kScan;
  // The stretch being taken, which says where its lines lie in the file.
  Stretch stretch_;
  // The bytes of a line taken on its own, while it is.
  std::string one_line_;
  TrimSummary summary_;
  // Where in the old log the pass's first line begins, once it has one,
  // and where its kept part begins.
  bool started_ = false;
  std::uint64_t first_offset_ = 0;
  std::uint64_t kept_offset_ = 0;
  // The bytes read and kept before the old log was last read anew.
  std::uint64_t earlier_read_ = 0;
  std::uint64_t earlier_kept_ = 0;
  // The lines read at the last refresh.
  std::uint64_t refreshed_read_ = 0;
  // The last date text read and its day number: sessions come in order,
  // many on one day.
  std::string last_date_text_;
  DateNumber last_date_ = kInvalidDate;
  DateNumber today_ = kInvalidDate;
  bool look_at_kept_ = false;
  DroppedBytesSink* dropped_sink_ = nullptr;
  // Where the bytes that the sink has been told of end.
  std::uint64_t dropped_until_ = 0;
  // The first failure, which ends the pass.
  FileFailure failure_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_TRIM_PASS_H_
