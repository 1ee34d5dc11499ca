// Hostile bytes as the old log, trimmed by the real opening steps and trim
// pass with short and failing reads, against the reference trim: the new log,
// the counters, the date texts and what a screen is shown.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "files/text_file.h"
#include "fuzz/event_digest.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_syscalls.h"
#include "fuzz/reference_dates.h"
#include "fuzz/reference_lines.h"
#include "fuzz/reference_trim.h"
#include "fuzz/scratch_dir.h"
#include "platform/trim_listener.h"
#include "support/copied_lines.h"
#include "support/fake_clock.h"
#include "trim/trim_pass.h"

namespace kestro::fuzz {
namespace {

constexpr std::string_view kLogName = "ACTIVITY.001";
constexpr std::string_view kTempName = "ACTIVITY.$$$";

// Setting bytes: 0 today's year from 1980, 1 its month, 2 its day, 3-4 the
// days to keep, 5 the read chunk, 6-7 the failing read offset, 8-9 where
// the log ends before the board appends the rest (0: it does not grow), 10
// the transfer buffer's size (0: the program's own; else small, so that
// lines meet the buffer's edges and outgrow it). The payload is the old log.
constexpr std::size_t kSettingBytes = 11;

struct Case {
  int year;
  int month;
  int day;
  int trim_days;
  ReadHostility hostility;
  std::string_view log;
  std::size_t first_part;  // what the log holds when the pass starts
  std::size_t buffer_size;
};

Case ReadCase(const FuzzInput& input) {
  Case c;
  c.year = 1980 + input.Byte(0) % 66;
  c.month = 1 + input.Byte(1) % 12;
  int length = 28;
  while (ReferenceValidDate(length + 1, c.month, c.year, c.year)) ++length;
  c.day = 1 + input.Byte(2) % length;
  c.trim_days = input.Word(3) % 32768;
  c.log = input.payload();
  c.hostility = HostilityFrom(input.Byte(5), input.Word(6), c.log);
  c.buffer_size = BufferSizeFrom(input.Byte(10));
  const std::size_t split = input.Word(8);
  c.first_part = split == 0 ? c.log.size() : (split - 1) % (c.log.size() + 1);
  // The log the pass starts on has its first line whole: the opening step
  // drops what there is of it, and a board writes its first line before
  // the sessions that make a trim worth running.
  const std::size_t first_end = c.log.find_first_of("\r\n");
  c.first_part = first_end == std::string_view::npos
                     ? c.log.size()
                     : std::max(c.first_part, first_end + 1);
  return c;
}

std::string Describe(const Case& c) {
  return "today " + std::to_string(c.month) + "/" + std::to_string(c.day) +
         "/" + std::to_string(c.year) + ", /D" + std::to_string(c.trim_days) +
         ", chunk " + std::to_string(c.hostility.chunk) + ", failing at " +
         (c.hostility.fail_at ? std::to_string(*c.hostility.fail_at) : "none") +
         ", growing after " + std::to_string(c.first_part) + " bytes" +
         ", buffer " + std::to_string(c.buffer_size);
}

// What the pass tells its listener: the status lines go into a digest, and
// each progress refresh is checked as a screen would show it. Its counters
// agree (read = trimmed + written) and none goes back; the lines read move
// on at every refresh. Whether it matches the reference's values after as
// many lines is checked once the reference is known.
class DigestListener final : public TrimListener {
 public:
  void StatusLine(std::string_view text) override {
    status.Add(StatusEvent(text));
    if (text.starts_with("Writing")) {
      read_when_writing = refreshes == 0 ? 0 : last.lines_read;
    }
  }
  void RefreshProgress(const Progress& p) override {
    if (p.lines_read != p.lines_trimmed + p.lines_written) {
      disagreement = Describe(p) + " does not add up";
    } else if (refreshes > 0 && (p.lines_read <= last.lines_read ||
                                 p.lines_trimmed < last.lines_trimmed ||
                                 p.lines_written < last.lines_written)) {
      disagreement = Describe(p) + " after " + Describe(last);
    }
    last = p;
    ++refreshes;
    last_refresh = Describe(p);
    shown.push_back({p.lines_read, EventHash(last_refresh)});
  }
  void Waiting(std::string_view) override {}

  static std::string Describe(const Progress& p) {
    return RefreshEvent(p.lines_read, p.lines_trimmed, p.lines_written,
                        p.activity_starts_date, p.new_log_starts_date,
                        p.currently_reading_date);
  }

  struct Shown {
    std::uint64_t lines_read;
    std::uint64_t hash;
  };
  EventDigest status;
  std::vector<Shown> shown;
  std::string last_refresh;
  std::string disagreement;
  Progress last;
  std::uint64_t refreshes = 0;
  // The lines read at the last refresh before the status changed to
  // writing.
  std::optional<std::uint64_t> read_when_writing;
};

// What one pass over the case's log did.
struct PassOutcome {
  bool ran = false;  // the opening steps let the pass begin
  bool failed = false;
  Progress progress;
  TrimSummary summary;
  std::string new_log;
  int reads_after_failure = 0;
};

// Every refresh shows the values the reference has after as many lines,
// the last one the final figures; the status lines are the reference's, and
// the first kept session is counted as written when the status says so.
void CheckRefreshes(const Case& c, const DigestListener& screen,
                    const ReferenceTrimResult& want) {
  KESTRO_FUZZ_CHECK(
      screen.disagreement.empty(),
      Describe(c) + ": the screen was shown " + Escaped(screen.disagreement));
  for (const DigestListener::Shown& shown : screen.shown) {
    const bool known = shown.lines_read < want.refresh_after_lines.size() &&
                       want.refresh_after_lines[shown.lines_read] == shown.hash;
    KESTRO_FUZZ_CHECK(known, Describe(c) +
                                 ": a refresh the reference never had after " +
                                 std::to_string(shown.lines_read) + " lines");
  }
  KESTRO_FUZZ_CHECK(
      screen.status == want.status && screen.last_refresh == want.last_refresh,
      Describe(c) + ": the screen was told " + screen.status.Describe() +
          " and last " + Escaped(screen.last_refresh) + "\nexpected " +
          want.status.Describe() + " and last " + Escaped(want.last_refresh));
  if (want.first_kept_line > 0) {
    KESTRO_FUZZ_CHECK(screen.read_when_writing == want.first_kept_line - 1,
                      Describe(c) +
                          ": the writing status came before or long after "
                          "the refresh of the first kept line");
  }
}

void CheckPass(const Case& c, const Progress& progress,
               const DigestListener& screen, const ReferenceTrimResult& want) {
  KESTRO_FUZZ_CHECK(progress.lines_read == want.lines_read &&
                        progress.lines_trimmed == want.lines_trimmed &&
                        progress.lines_written == want.lines_written,
                    Describe(c) + ": counted " +
                        std::to_string(progress.lines_read) + " " +
                        std::to_string(progress.lines_trimmed) + " " +
                        std::to_string(progress.lines_written) + ", expected " +
                        std::to_string(want.lines_read) + " " +
                        std::to_string(want.lines_trimmed) + " " +
                        std::to_string(want.lines_written));
  KESTRO_FUZZ_CHECK(
      progress.activity_starts_date == want.activity_starts_date &&
          progress.currently_reading_date == want.currently_reading_date &&
          progress.new_log_starts_date == kReferenceNoDateText,
      Describe(c) + ": dates " + Escaped(progress.activity_starts_date) + " " +
          Escaped(progress.currently_reading_date) + ", expected " +
          Escaped(want.activity_starts_date) + " " +
          Escaped(want.currently_reading_date));
  CheckRefreshes(c, screen, want);
}

void CheckSummary(const Case& c, const TrimSummary& got,
                  const ReferenceTrimResult& want) {
  KESTRO_FUZZ_CHECK(
      got.first_kept_line == want.first_kept_line &&
          got.first_kept_date == want.first_kept_date &&
          got.unreadable_dates == want.unreadable_dates &&
          got.bytes_read == want.bytes_read &&
          got.bytes_kept == want.bytes_kept,
      Describe(c) + ": summary line " + std::to_string(got.first_kept_line) +
          " " + Escaped(got.first_kept_date) + ", " +
          std::to_string(got.unreadable_dates) + " unreadable, bytes " +
          std::to_string(got.bytes_read) + " " +
          std::to_string(got.bytes_kept) + "; expected line " +
          std::to_string(want.first_kept_line) + " " +
          Escaped(want.first_kept_date) + ", " +
          std::to_string(want.unreadable_dates) + " unreadable, bytes " +
          std::to_string(want.bytes_read) + " " +
          std::to_string(want.bytes_kept));
}

void CheckNewLog(const Case& c, std::string_view new_log,
                 std::string_view want) {
  KESTRO_FUZZ_CHECK(new_log == want, Describe(c) + ": the new log is " +
                                         Escaped(new_log, 600) + "\nexpected " +
                                         Escaped(want, 600));
}

// The real opening steps and pass on the case's log in a scratch
// directory, the log growing while it is read where the case says so.
PassOutcome RunPass(const Case& c, Calendar& calendar, std::int64_t cutoff,
                    DigestListener& screen) {
  ScratchDir& scratch = ScratchDir::ForThisProcess();
  scratch.Write(kLogName, c.log.substr(0, c.first_part));
  scratch.Remove(kTempName);
  FuzzSyscalls syscalls(scratch.PathOf(kLogName), c.hostility);
  FileLayer files(syscalls, c.buffer_size);
  TextFile old_log;
  TextFile temp_log;
  std::string first_line;
  KESTRO_FUZZ_CHECK(
      !files.OpenForReading(old_log, scratch.PathOf(kLogName)).failed(),
      "cannot open the old log");
  FileFailure failure;
  if (!ReadLine(files, old_log, first_line, &failure) && !failure.failed()) {
    CopyUnfinishedLine(files, old_log, first_line);
  }
  if (!failure.failed()) {
    failure = files.CreateTextFile(temp_log, scratch.PathOf(kTempName));
  }
  PassOutcome outcome;
  outcome.failed = failure.failed();
  if (!outcome.failed) {
    outcome.ran = true;
    TrimPass pass({files, old_log, &temp_log, calendar, screen,
                   static_cast<DateNumber>(cutoff), kLogName},
                  outcome.progress);
    // Each step stops at the pass's first failure, as the trim does.
    failure = pass.Run();
    if (!failure.failed() && c.first_part < c.log.size()) {
      scratch.Write(kLogName, c.log);
      failure = pass.CatchUp().failure;
    }
    if (!failure.failed()) failure = pass.Finish();
    const FileFailure closed = files.CloseTextFile(temp_log);
    outcome.failed = failure.failed() || closed.failed();
    KESTRO_FUZZ_CHECK(!files.CloseTextFile(old_log).failed(),
                      "cannot close the log");
    outcome.summary = pass.Summary();
    outcome.new_log = scratch.Read(kTempName);
  }
  outcome.reads_after_failure = syscalls.reads_after_failure();
  return outcome;
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  const Case c = ReadCase(FuzzInput(data, size, kSettingBytes));
  kestro::test_support::FakeClock clock(c.year, c.month, c.day);
  Calendar calendar(clock);
  const std::int64_t today = ReferenceDayNumber(c.day, c.month, c.year, c.year);
  KESTRO_FUZZ_CHECK(calendar.TodayDate() == today, Describe(c));
  const std::int64_t cutoff = today - c.trim_days;
  const std::string today_text = ReferenceFormatDate("mm/dd/yy", today);
  // A failed read ends the pass after the whole lines before it, and the
  // run ends with it; until then every line counts as without a failure.
  const bool must_fail = ReadMustFail(c.hostility, c.log);
  const std::string_view readable = ReadablePart(c.hostility, c.log);
  const ReferenceTrimResult want =
      ReferenceTrim({must_fail ? WholeLinesOf(readable) : readable, today_text,
                     cutoff, c.month, c.year, kLogName});

  DigestListener screen;
  const PassOutcome got = RunPass(c, calendar, cutoff, screen);
  if (got.ran) {
    CheckPass(c, got.progress, screen, want);
    CheckSummary(c, got.summary, want);
    CheckNewLog(c, got.new_log, want.new_log);
  }
  KESTRO_FUZZ_CHECK(got.failed == must_fail,
                    Describe(c) + (got.failed ? ": a failure without cause"
                                              : ": the read failure was lost"));
  KESTRO_FUZZ_CHECK(got.reads_after_failure == 0,
                    Describe(c) + ": " +
                        std::to_string(got.reads_after_failure) +
                        " reads after the failure");
}

}  // namespace
}  // namespace kestro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  kestro::fuzz::FuzzOne(data, size);
  return 0;
}
