#include "trim/trim_pass.h"

#include "files/line_scan.h"
#include "trim/log_lines.h"

namespace kestro {
namespace {

// How many lines back from a stretch's end the last session line is looked
// for one at a time, before a search through the stretch takes over.
constexpr int kSessionLookBack = 64;

// The end of the first piece of [at, end), a stretch of whole lines: the
// first line end at or behind kRefreshBytes, with its line feed.
const char* PieceEnd(const char* at, const char* end) {
  if (static_cast<std::size_t>(end - at) <= kRefreshBytes) return end;
  const char* stop = FindLineEnd(at + kRefreshBytes, end);
  if (stop == end) return end;
  const bool pair = *stop == '\r' && stop + 1 < end && stop[1] == '\n';
  return stop + (pair ? 2 : 1);
}

}  // namespace

TrimPass::TrimPass(const TrimPassSetup& setup, Progress& progress)
    : setup_(setup),
      files_(setup.files),
      progress_(progress),
      reads_(setup.files, setup.calendar.clock()) {}

FileFailure TrimPass::Run() {
  today_ = setup_.calendar.TodayDate();
  summary_.today = today_;
  const std::string header = HeaderLine(FormatDate(kDatePicture, today_));
  const std::string rule = HeaderRule();
  WriteText(header);
  WriteText(rule);
  if (dropped_sink_ != nullptr) dropped_sink_->NewHeader(header, rule);
  progress_.lines_read = 0;
  progress_.lines_trimmed = 0;
  progress_.lines_written = 0;
  refreshed_read_ = 0;
  setup_.listener.StatusLine(BracketedName("Reading the old Activity Log ["));
  return CatchUp().failure;
}

FileFailure TrimPass::RunKeepingEveryLine() {
  today_ = setup_.calendar.TodayDate();
  summary_.today = today_;
  mode_ = Mode::kCopy;
  summary_.first_kept_line = 1;
  kept_offset_ = files_.LineEnd(setup_.old_log);
  refreshed_read_ = progress_.lines_read;
  return CatchUp().failure;
}

FileResult<bool> TrimPass::CatchUp(std::uint64_t up_to) {
  TextFile& old_log = setup_.old_log;
  bool any = false;
  while (!failure_.failed() && files_.LineEnd(old_log) < up_to) {
    if (TakeWholeLines()) {
      any = true;
      continue;
    }
    // A read may wait for the disk: the screen has the figures so far.
    RefreshListener();
    const FileResult<bool> read = reads_.ReadMore(old_log);
    failure_ = read.failure;
    if (!read.value) break;
  }
  DroppedUpTo(files_.LineEnd(old_log));
  RefreshListener();
  return {any, failure_};
}

FileFailure TrimPass::Finish() {
  if (failure_.failed()) return failure_;
  const FileResult<std::uint64_t> size = files_.FileSize(setup_.old_log);
  if (size.failed()) return failure_ = size.failure;
  if (CatchUp(size.value).failed()) return failure_;
  // The last read may have brought whole lines from beyond that size; the
  // handle is closed after this, so they are taken now or never.
  while (TakeWholeLines()) {
  }
  if (Line line;
      !failure_.failed() && files_.UnfinishedLine(setup_.old_log, line)) {
    HandleLine(line);
  }
  RefreshListener();
  return failure_;
}

// The reader hands out a line on its own only where it cannot be part of a
// stretch: a line longer than its text that the buffer's end cut, once its
// end has been read.
bool TrimPass::TakeWholeLines() {
  if (failure_.failed()) return false;
  TextFile& old_log = setup_.old_log;
  if (const Stretch stretch = files_.WholeLines(old_log); !stretch.empty()) {
    HandleStretch(stretch);
    return true;
  }
  Line line;
  if (files_.NextLine(old_log, line) != LineRead::kLine) return false;
  HandleLine(line);
  return true;
}

FileFailure TrimPass::StartOver() {
  if (failure_.failed()) return failure_;
  const TrimSummary so_far = Summary();
  earlier_read_ = so_far.bytes_read;
  earlier_kept_ = so_far.bytes_kept;
  started_ = false;
  kept_offset_ = 0;
  dropped_until_ = 0;
  return failure_ = files_.ReadFromStart(setup_.old_log);
}

TrimSummary TrimPass::Summary() const {
  TrimSummary summary = summary_;
  const std::uint64_t end = files_.LineEnd(setup_.old_log);
  summary.bytes_read = earlier_read_ + (started_ ? end - first_offset_ : 0);
  summary.bytes_kept = earlier_kept_;
  if (summary.first_kept_line > 0 && end >= kept_offset_) {
    summary.bytes_kept += end - kept_offset_;
  }
  return summary;
}

// A session dated after the cutoff is written and starts the copy; an
// older one is dropped with the rest of its session. Every line read is
// counted once, as trimmed or as written: a session line once it is known
// which.
void TrimPass::ScanSessionLine(const Line& line) {
  const std::string_view date_text = SessionDateText(line.text);
  if (progress_.activity_starts_date == kNoDateYet) {
    progress_.activity_starts_date = date_text;
  }
  progress_.currently_reading_date = date_text;
  const DateNumber session_date = SessionDate(date_text);
  if (session_date == kInvalidDate) ++summary_.unreadable_dates;
  NoteSession(session_date);
  const bool kept = session_date > setup_.cutoff_date;
  if (dropped_sink_ != nullptr) dropped_sink_->SessionMet(session_date, kept);
  if (kept) {
    summary_.first_kept_line = progress_.lines_read + 1;
    summary_.first_kept_date = date_text;
    kept_offset_ = line.offset;
    DroppedUpTo(line.offset);
    Write(line);
    RefreshListener();
    setup_.listener.StatusLine(BracketedName("Writing the new Activity Log ["));
    mode_ = Mode::kCopy;
  } else {
    ++progress_.lines_trimmed;
    mode_ = Mode::kSkip;
  }
}

// Taken in pieces of about kRefreshBytes, each followed by a refresh, so
// that the screen's figures move while a large buffer is worked through.
void TrimPass::HandleStretch(const Stretch& stretch) {
  stretch_ = stretch;
  const char* at = stretch.bytes.data();
  const char* const end = at + stretch.bytes.size();
  NoteFirstLine(stretch.offset);
  while (at < end && !failure_.failed()) {
    const char* const piece_end = PieceEnd(at, end);
    while (at < piece_end && !failure_.failed()) {
      at = HandlePiece(at, piece_end);
    }
    DroppedUpTo(stretch.OffsetOf(at));
    RefreshListener();
  }
  files_.ConsumeStretch(setup_.old_log, stretch);
  stretch_ = {};
}

// A line taken on its own goes through the same steps as a stretch that
// holds only it: its text with a carriage return and a line feed, which is
// what the new log gets of it. The old log's bytes behind it end where the
// reader says the line ended.
void TrimPass::HandleLine(const Line& line) {
  one_line_.assign(line.text).append("\r\n");
  stretch_ = Stretch{one_line_, line.offset};
  NoteFirstLine(line.offset);
  const char* at = one_line_.data();
  const char* const end = at + one_line_.size();
  while (at < end && !failure_.failed()) at = HandlePiece(at, end);
  stretch_ = {};
  DroppedUpTo(files_.LineEnd(setup_.old_log));
}

const char* TrimPass::HandlePiece(const char* at, const char* end) {
  switch (mode_) {
    case Mode::kScan:
      return ScanStretch(at, end);
    case Mode::kSkip:
      return SkipStretch(at, end);
    case Mode::kCopy:
      return CopyStretch(at, end);
  }
  return end;
}

// The lines up to the next session line are dropped unseen, and counted.
const char* TrimPass::ScanStretch(const char* at, const char* end) {
  const MarkedLine session =
      FindMarkedLine(at, end, kSessionMark, kMaxLineLength);
  CountDropped(session.lines_before);
  if (session.line == end) return end;
  const char* next;
  const Line line = LineAt(session.line, end, next);
  ++progress_.lines_read;
  ScanSessionLine(line);
  return next;
}

const char* TrimPass::SkipStretch(const char* at, const char* end) {
  const MarkedLine separator =
      FindMarkedLine(at, end, kSeparatorMark, kMaxLineLength);
  if (separator.line == end) {
    CountDropped(separator.lines_before);
    return end;
  }
  const char* next;
  LineAt(separator.line, end, next);
  CountDropped(separator.lines_before + 1);
  mode_ = Mode::kScan;
  return next;
}

// Lines that can be written as they stand go out in one piece, the others
// one at a time.
const char* TrimPass::CopyStretch(const char* at, const char* end) {
  const CleanLines clean = FindCleanLines(at, end, kMaxLineLength);
  if (clean.count > 0) {
    progress_.lines_read += static_cast<std::uint64_t>(clean.count);
    progress_.lines_written += static_cast<std::uint64_t>(clean.count);
    WriteBytes(std::string_view(at, clean.end - at));
    if (look_at_kept_) NoteKeptSessionsIn(at, clean.end);
    std::string_view date_text;
    if (LastSessionDate(at, clean.end, date_text)) {
      progress_.currently_reading_date = date_text;
    }
    at = clean.end;
  }
  if (at == end) return end;
  const char* next;
  const Line line = LineAt(at, end, next);
  ++progress_.lines_read;
  if (IsSessionLine(line.text)) {
    progress_.currently_reading_date = SessionDateText(line.text);
    NoteKeptSession(progress_.currently_reading_date);
  }
  Write(line);
  return next;
}

Line TrimPass::LineAt(const char* begin, const char* end,
                      const char*& next) const {
  const char* stop = FindLineEnd(begin, end);
  const bool pair = *stop == '\r' && stop + 1 < end && stop[1] == '\n';
  next = stop + (pair ? 2 : 1);
  return LineOf(begin, stop, pair, stretch_.OffsetOf(begin));
}

bool TrimPass::LastSessionDate(const char* at, const char* end,
                               std::string_view& date_text) const {
  // Clean lines end in CR LF and hold no other line end.
  const char* line_end = end;
  for (int looked = 0; line_end > at && looked < kSessionLookBack; ++looked) {
    const char* last_end = FindLastLineEnd(at, line_end - 2);
    const char* line = last_end != nullptr ? last_end + 1 : at;
    const std::string_view text(line, line_end - 2 - line);
    if (IsSessionLine(text)) {
      date_text = SessionDateText(text);
      return true;
    }
    line_end = line;
  }
  if (line_end == at) return false;
  bool found = false;
  for (const char* from = at; from < line_end;) {
    const char* line =
        FindMarkedLine(from, line_end, kSessionMark, kMaxLineLength).line;
    if (line == line_end) break;
    date_text = SessionDateText(LineAt(line, line_end, from).text);
    found = true;
  }
  return found;
}

void TrimPass::NoteFirstLine(std::uint64_t offset) {
  if (started_) return;
  started_ = true;
  first_offset_ = offset;
}

void TrimPass::DroppedUpTo(std::uint64_t end) {
  if (dropped_sink_ == nullptr || mode_ == Mode::kCopy ||
      end <= dropped_until_) {
    return;
  }
  dropped_sink_->Dropped(dropped_until_, end);
  dropped_until_ = end;
}

// A session dated after today comes from a board clock that ran ahead: it
// says nothing of when the node was last called.
void TrimPass::NoteSession(DateNumber date) {
  ++summary_.sessions;
  if (date > today_) {
    ++summary_.sessions_after_today;
  } else if (date > summary_.newest_session) {
    summary_.newest_session = date;
  }
}

void TrimPass::NoteKeptSession(std::string_view date_text) {
  if (look_at_kept_) NoteSession(SessionDate(date_text));
}

void TrimPass::NoteKeptSessionsIn(const char* at, const char* end) {
  for (const char* from = at; from < end;) {
    const char* line =
        FindMarkedLine(from, end, kSessionMark, kMaxLineLength).line;
    if (line == end) return;
    NoteKeptSession(SessionDateText(LineAt(line, end, from).text));
  }
}

void TrimPass::CountDropped(std::size_t lines) {
  progress_.lines_read += static_cast<std::uint64_t>(lines);
  progress_.lines_trimmed += static_cast<std::uint64_t>(lines);
}

// Only where every line read is counted, as trimmed or as written; the
// date texts change only with a line read.
void TrimPass::RefreshListener() {
  if (progress_.lines_read == refreshed_read_) return;
  refreshed_read_ = progress_.lines_read;
  setup_.listener.RefreshProgress(progress_);
}

void TrimPass::Write(const Line& line) {
  ++progress_.lines_written;
  if (line.raw.empty()) {
    WriteText(line.text);
  } else {
    WriteBytes(line.raw);
  }
}

// Nothing more is written once a write failed: the pass stops there.
void TrimPass::WriteText(std::string_view text) {
  if (setup_.temp_log == nullptr || failure_.failed()) return;
  failure_ = files_.WriteLine(*setup_.temp_log, text);
}

void TrimPass::WriteBytes(std::string_view bytes) {
  if (setup_.temp_log == nullptr || failure_.failed()) return;
  failure_ = files_.WriteBytes(*setup_.temp_log, bytes);
}

DateNumber TrimPass::SessionDate(std::string_view date_text) {
  if (date_text != last_date_text_ || last_date_text_.empty()) {
    last_date_text_ = date_text;
    last_date_ = setup_.calendar.ParseDate(kDatePicture, date_text);
  }
  return last_date_;
}

std::string TrimPass::BracketedName(std::string_view before) const {
  std::string text(before);
  text.append(setup_.log_file_name).append("]");
  return text;
}

}  // namespace kestro
