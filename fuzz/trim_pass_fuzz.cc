// Hostile bytes as the old log, trimmed by the real opening steps and trim
// pass with short and failing reads, against the reference trim: the new log,
// the counters, the date texts and what the screen was told.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calendar/calendar.h"
#include "fuzz/event_digest.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_syscalls.h"
#include "fuzz/reference_dates.h"
#include "fuzz/reference_trim.h"
#include "fuzz/scratch_dir.h"
#include "screen/screen.h"
#include "support/fake_clock.h"
#include "trim/text_file.h"
#include "trim/trim_pass.h"

namespace kestro::fuzz {
namespace {

constexpr std::string_view kLogName = "ACTIVITY.001";
constexpr std::string_view kTempName = "ACTIVITY.$$$";

// Setting bytes: 0 today's year from 1980, 1 its month, 2 its day, 3-4 the
// days to keep, 5 the read chunk, 6-7 the failing read offset. The payload
// is the old log.
constexpr std::size_t kSettingBytes = 8;

struct Case {
  int year;
  int month;
  int day;
  int trim_days;
  ReadHostility hostility;
  std::string_view log;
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
  return c;
}

std::string Describe(const Case& c) {
  return "today " + std::to_string(c.month) + "/" + std::to_string(c.day) +
         "/" + std::to_string(c.year) + ", /D" + std::to_string(c.trim_days) +
         ", chunk " + std::to_string(c.hostility.chunk) + ", failing at " +
         (c.hostility.fail_at ? std::to_string(*c.hostility.fail_at) : "none");
}

// Only the status line and the progress fields are told anything by the
// pass; both go into the digest.
class DigestScreen final : public Screen {
 public:
  void PrepareScreen() override {}
  std::uint8_t CurrentAttr() const override { return 0x07; }
  bool BuildWindows() override { return true; }
  void ShowStartScreen() override {}
  void DrawLabels() override {}
  void StatusLine(std::string_view text) override {
    events.Add(StatusEvent(text));
  }
  void RefreshProgress(const Progress& p) override {
    events.Add(RefreshEvent(p.lines_read, p.lines_trimmed, p.lines_written,
                            p.activity_starts_date, p.new_log_starts_date,
                            p.currently_reading_date));
  }
  void TearDownWindows(std::uint8_t) override {}
  void ShowClosingScreen() override {}

  EventDigest events;
};

void CheckPass(const Case& c, const Progress& progress,
               const DigestScreen& screen, const ReferenceTrimResult& want) {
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
  KESTRO_FUZZ_CHECK(screen.events == want.screen,
                    Describe(c) + ": the screen was told " +
                        screen.events.Describe() + "\nexpected " +
                        want.screen.Describe());
}

// After a read failure the new log is never used, but what it holds must
// still be whole lines of the right new log.
void CheckNewLog(const Case& c, std::string_view new_log, std::string_view want,
                 bool failed) {
  const bool whole_lines = new_log.empty() || new_log.ends_with("\r\n");
  KESTRO_FUZZ_CHECK(
      failed ? whole_lines && want.starts_with(new_log) : new_log == want,
      Describe(c) + ": the new log is " + Escaped(new_log, 600) +
          "\nexpected " + Escaped(want, 600));
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  const Case c = ReadCase(FuzzInput(data, size, kSettingBytes));
  kestro::testing::FakeClock clock(c.year, c.month, c.day);
  Calendar calendar(clock);
  const std::int64_t today = ReferenceDayNumber(c.day, c.month, c.year, c.year);
  KESTRO_FUZZ_CHECK(calendar.TodayDate() == today, Describe(c));
  const std::int64_t cutoff = today - c.trim_days;
  const std::string today_text = ReferenceFormatDate("mm/dd/yy", today);
  const ReferenceTrimResult want =
      ReferenceTrim({ReadablePart(c.hostility, c.log), today_text, cutoff,
                     c.month, c.year, kLogName});

  ScratchDir& scratch = ScratchDir::ForThisProcess();
  scratch.Write(kLogName, c.log);
  scratch.Remove(kTempName);
  FuzzSyscalls syscalls(scratch.PathOf(kLogName), c.hostility);
  FileLayer files(syscalls);
  TextFile old_log;
  TextFile temp_log;
  std::string first_line;
  files.OpenForReading(old_log, scratch.PathOf(kLogName));
  KESTRO_FUZZ_CHECK(files.TakeFailureCode() == 0, "cannot open the old log");
  files.ReadLine(old_log, first_line);
  files.CreateTextFile(temp_log, scratch.PathOf(kTempName));
  bool failed = files.TakeFailureCode() != 0;

  if (!failed) {
    DigestScreen screen;
    Progress progress;
    TrimPass({files, old_log, temp_log, calendar, screen,
              static_cast<DateNumber>(cutoff), kLogName},
             progress);
    files.CloseTextFile(temp_log);
    failed = files.TakeFailureCode() != 0;
    files.CloseTextFile(old_log);
    KESTRO_FUZZ_CHECK(files.TakeFailureCode() == 0, "cannot close the log");
    CheckPass(c, progress, screen, want);
    CheckNewLog(c, scratch.Read(kTempName), want.new_log, failed);
  }
  KESTRO_FUZZ_CHECK(failed == ReadMustFail(c.hostility, c.log),
                    Describe(c) + (failed ? ": a failure without cause"
                                          : ": the read failure was lost"));
  KESTRO_FUZZ_CHECK(syscalls.reads_after_failure() == 0,
                    Describe(c) + ": " +
                        std::to_string(syscalls.reads_after_failure()) +
                        " reads after the failure");
}

}  // namespace
}  // namespace kestro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  kestro::fuzz::FuzzOne(data, size);
  return 0;
}
