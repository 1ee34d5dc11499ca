#include "trim/trim_pass.h"

#include "trim/log_lines.h"

namespace kestro {

TrimPass::TrimPass(const TrimPassParts& parts, Progress& progress)
    : parts_(parts), files_(parts.files), progress_(progress) {}

void TrimPass::Run() {
  files_.WriteLine(
      parts_.temp_log,
      HeaderLine(FormatDate(kDatePicture, parts_.calendar.TodayDate())));
  files_.WriteLine(parts_.temp_log, HeaderRule());
  progress_.lines_read = 0;
  progress_.lines_trimmed = 0;
  progress_.lines_written = 0;
  parts_.listener.StatusLine(Text("Reading the old Activity Log ["));
  CatchUp();
}

bool TrimPass::CatchUp() {
  bool any = false;
  while (files_.ReadLine(parts_.old_log, line_)) {
    Take();
    any = true;
  }
  return any;
}

void TrimPass::Finish() {
  if (files_.TakeUnfinishedLine(parts_.old_log, line_)) Take();
}

void TrimPass::Take() {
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
  parts_.listener.RefreshProgress(progress_);
  if (session_date > parts_.cutoff_date) {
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
  files_.WriteLine(parts_.temp_log, line_);
  ++progress_.lines_written;
}

std::string TrimPass::Text(std::string_view before) const {
  std::string text(before);
  text.append(parts_.log_file_name).append("]");
  return text;
}

}  // namespace kestro
