/*
 * Copies the recent tail of an activity log and counts what it reads, drops and writes. Run starts
 * the pass, CatchUp may follow as often as the log grows, and Finish takes a last unended line.
 * All of them hand lines through line_ to Take, where mode_ decides their fate: scan for a
 * session, skip an old one, or copy. Copying is never left, so later sessions are kept whatever
 * their date.
 */
#include "trim/trim_pass.h"

#include "trim/log_lines.h"

namespace kestro {

// The parts are copied, but their references and the log_file_name view still point at the
// caller's objects, which must outlive the pass.
TrimPass::TrimPass(const TrimPassParts& parts, Progress& progress)
    : parts_(parts), files_(parts.files), progress_(progress) {}

void TrimPass::Run() {
  WriteText(HeaderLine(FormatDate(kDatePicture, parts_.calendar.TodayDate())));
  WriteText(HeaderRule());
  progress_.lines_read = 0;
  progress_.lines_trimmed = 0;
  progress_.lines_written = 0;
  parts_.listener.StatusLine(Text("Reading the old Activity Log ["));
  CatchUp();
}

// The bound is tested before each read, so a line is never split: with up_to 100, a line spanning
// 90 to 120 is taken, and then 120 ends the loop.
bool TrimPass::CatchUp(std::uint64_t up_to) {
  bool any = false;
  while (files_.LineEnd(parts_.old_log) < up_to &&
         files_.ReadLine(parts_.old_log, line_)) {
    Take();
    any = true;
  }
  return any;
}

void TrimPass::Finish() {
  if (files_.TakeUnfinishedLine(parts_.old_log, line_)) Take();
}

TrimSummary TrimPass::Summary() const {
  TrimSummary summary = summary_;
  const std::uint64_t end = files_.LineEnd(parts_.old_log);
  // With the first line at 0, the kept part at 300 and the end at 1000, 1000 bytes were read and
  // 700 kept.
  summary.bytes_read = started_ ? end - first_offset_ : 0;
  summary.bytes_kept = summary.first_kept_line > 0 ? end - kept_offset_ : 0;
  return summary;
}

void TrimPass::Take() {
  if (!started_) {
    started_ = true;
    first_offset_ = files_.LineStart(parts_.old_log);
  }
  ++progress_.lines_read;
  switch (mode_) {
    case Mode::kScan:
      Scan();
      return;
    case Mode::kSkip:
      // The rest of a dropped session, up to its separator, is dropped
      // unseen.
      ++progress_.lines_trimmed;
      if (IsSeparatorLine(line_)) mode_ = Mode::kScan;
      return;
    case Mode::kCopy:
      Copy();
      return;
  }
}

// Drops lines and old sessions until a session dated after the cutoff,
// which is written and starts the copy.
void TrimPass::Scan() {
  if (!IsSessionLine(line_)) {
    ++progress_.lines_trimmed;
    return;
  }
  const std::string_view date_text = SessionDateText(line_);
  if (progress_.activity_starts_date == kNoDateYet) {
    progress_.activity_starts_date = date_text;
  }
  progress_.currently_reading_date = date_text;
  const DateNumber session_date =
      parts_.calendar.ParseDate(kDatePicture, date_text);
  if (session_date == kInvalidDate) ++summary_.unreadable_dates;
  parts_.listener.RefreshProgress(progress_);
  if (session_date > parts_.cutoff_date) {
    summary_.first_kept_line = progress_.lines_read + 1;
    summary_.first_kept_date = date_text;
    kept_offset_ = files_.LineStart(parts_.old_log);
    Write();
    parts_.listener.StatusLine(Text("Writing the new Activity Log ["));
    mode_ = Mode::kCopy;
  } else {
    ++progress_.lines_trimmed;
    mode_ = Mode::kSkip;
  }
}

void TrimPass::Copy() {
  if (IsSessionLine(line_)) {
    progress_.currently_reading_date = SessionDateText(line_);
  }
  Write();
  parts_.listener.RefreshProgress(progress_);
}

void TrimPass::Write() {
  // A dry run still counts the line here; the header bypasses this count by calling WriteText
  // directly.
  WriteText(line_);
  ++progress_.lines_written;
}

void TrimPass::WriteText(std::string_view text) {
  if (parts_.temp_log != nullptr) files_.WriteLine(*parts_.temp_log, text);
}

std::string TrimPass::Text(std::string_view before) const {
  std::string text(before);
  text.append(parts_.log_file_name).append("]");
  return text;
}

}  // namespace kestro
