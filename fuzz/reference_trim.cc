/*
 * Computes in memory the new log, counts, dates and status events expected from trimming an
 * activity log. Run() passes the lines behind the first to a three-mode machine: scan for a
 * session line, skip a dropped session to its separator, or copy. Scan() alone compares dates with
 * the cutoff, and once copying starts it lasts to the end. A progress hash follows each line, so
 * its index in the list is the number of lines read.
 */
#include "fuzz/reference_trim.h"

#include "fuzz/reference_dates.h"
#include "fuzz/reference_lines.h"

namespace kestro::fuzz {
namespace {

constexpr std::string_view kSessionText = "bps on";
constexpr std::size_t kSeparatorHyphens = 25;
constexpr std::size_t kRuleHyphens = 79;
constexpr std::size_t kDateLength = 8;

enum class Mode { kScan, kSkip, kCopy };

bool HasSession(std::string_view line) {
  return line.find(kSessionText) != std::string_view::npos;
}

bool HasSeparator(std::string_view line) {
  return line.find(std::string(kSeparatorHyphens, '-')) !=
         std::string_view::npos;
}

std::string_view DateText(std::string_view line) {
  return line.size() < kDateLength ? line
                                   : line.substr(line.size() - kDateLength);
}

class Trim {
 public:
  explicit Trim(const ReferenceTrimSettings& settings) : s_(settings) {}

  ReferenceTrimResult Run() {
    ReferenceLines lines(s_.log);
    if (!lines.AtEnd()) lines.Next();
    const std::size_t first = lines.Offset();
    Append("Activity log trimmed by Kestro v3.01 on " +
           std::string(s_.today_text));
    Append(std::string(kRuleHyphens, '-'));
    Status("Reading the old Activity Log [");
    Shown();
    while (!lines.AtEnd()) {
      const std::string_view line = lines.Next();
      // Lines are views into s_.log, so this difference is the line's byte offset, which Scan()
      // may take as kept_start_.
      line_start_ = static_cast<std::size_t>(line.data() - s_.log.data());
      ++r_.lines_read;
      switch (mode_) {
        case Mode::kScan:
          Scan(line);
          break;
        case Mode::kSkip:
          ++r_.lines_trimmed;
          // The separator is already counted as trimmed; scanning resumes with the line behind it.
          if (HasSeparator(line)) mode_ = Mode::kScan;
          break;
        case Mode::kCopy:
          if (HasSession(line)) r_.currently_reading_date = DateText(line);
          Write(line);
          break;
      }
      Shown();
    }
    if (r_.lines_read > 0) r_.last_refresh = RefreshNow();
    r_.bytes_read = lines.Offset() - first;
    // Counts the old line ends as they stand, though Append() writes a pair for each line.
    if (r_.first_kept_line > 0) r_.bytes_kept = lines.Offset() - kept_start_;
    // The result is moved out of r_, so Run() serves one call per object.
    return std::move(r_);
  }

 private:
  // Every line read is trimmed or written, once.
  void Scan(std::string_view line) {
    if (!HasSession(line)) {
      ++r_.lines_trimmed;
      return;
    }
    const std::string_view date = DateText(line);
    // A date text equal to the placeholder leaves this open for the next session line.
    if (r_.activity_starts_date == kReferenceNoDateText) {
      r_.activity_starts_date = date;
    }
    r_.currently_reading_date = date;
    const std::int64_t session =
        ReferenceParseDate("mm/dd/yy", date, s_.startup_month, s_.startup_year);
    if (session < 0) ++r_.unreadable_dates;
    // The cutoff day itself is dropped: with a cutoff of 100, session 100 goes and 101 stays.
    if (session <= s_.cutoff) {
      ++r_.lines_trimmed;
      mode_ = Mode::kSkip;
    } else {
      r_.first_kept_line = r_.lines_read + 1;
      r_.first_kept_date = date;
      kept_start_ = line_start_;
      Write(line);
      Status("Writing the new Activity Log [");
      mode_ = Mode::kCopy;
    }
  }

  void Append(std::string_view line) { r_.new_log.append(line).append("\r\n"); }

  void Write(std::string_view line) {
    Append(line);
    ++r_.lines_written;
  }

  void Status(std::string_view text) {
    const std::string event =
        StatusEvent(std::string(text) + std::string(s_.log_file_name) + "]");
    r_.status.Add(event);
  }

  std::string RefreshNow() const {
    return RefreshEvent(r_.lines_read, r_.lines_trimmed, r_.lines_written,
                        r_.activity_starts_date, kReferenceNoDateText,
                        r_.currently_reading_date);
  }

  void Shown() { r_.refresh_after_lines.push_back(EventHash(RefreshNow())); }

  const ReferenceTrimSettings& s_;
  ReferenceTrimResult r_;
  Mode mode_ = Mode::kScan;
  std::size_t line_start_ = 0;
  std::size_t kept_start_ = 0;
};

}  // namespace

ReferenceTrimResult ReferenceTrim(const ReferenceTrimSettings& settings) {
  return Trim(settings).Run();
}

}  // namespace kestro::fuzz
