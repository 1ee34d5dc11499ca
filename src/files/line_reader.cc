#include "files/line_reader.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/line_scan.h"

namespace kestro {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// How many end-of-file marks end [begin, end).
std::size_t TrailingMarks(const char* begin, const char* end) {
  const char* at = end;
  while (at > begin && at[-1] == kEndOfFileMark) --at;
  return static_cast<std::size_t>(end - at);
}

}  // namespace

Line LineOf(const char* begin, const char* stop, bool pair,
            std::uint64_t offset) {
  const std::size_t length = static_cast<std::size_t>(stop - begin);
  Line line;
  line.text = std::string_view(begin, std::min(length, kMaxLineLength));
  if (pair && length <= kMaxLineLength) {
    line.raw = std::string_view(begin, length + 2);
  }
  line.offset = offset;
  return line;
}

void LineReader::Reserve(std::size_t capacity) {
  if (buffer_ && capacity_ == capacity) return;
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
  capacity_ = capacity;
}

void LineReader::Start(Syscalls& syscalls, int descriptor) {
  Stop();
  syscalls_ = &syscalls;
  descriptor_ = descriptor;
  buffer_offset_ = line_start_ = line_end_ = released_ = 0;
}

void LineReader::Stop() {
  syscalls_ = nullptr;
  descriptor_ = -1;
  Rewind();
}

void LineReader::Rewind() {
  position_ = fill_ = 0;
  feed_may_follow_ = false;
  long_line_ = false;
  long_text_.clear();
  long_size_ = long_marks_ = 0;
}

// A line feed right behind a return that ended the last buffer belongs to
// that line. False while the buffer holds nothing to look at.
bool LineReader::SkipFeedAfterReturn() {
  if (!feed_may_follow_) return true;
  if (position_ == fill_) return false;
  feed_may_follow_ = false;
  if (buffer_[position_] == kLineFeed) {
    ++position_;
    ++line_end_;
  }
  return true;
}

LineRead LineReader::NextLine(Line& line) {
  if (!SkipFeedAfterReturn()) return LineRead::kMore;
  const char* buffer = buffer_.get();
  const char* begin = buffer + position_;
  const char* fill = buffer + fill_;
  const char* stop = FindLineEnd(begin, fill);
  if (long_line_) return GoOnWithLongLine(line, stop);
  if (stop == fill) {
    if (static_cast<std::size_t>(fill - begin) > kMaxLineLength) {
      StartLongLine(begin);
    }
    return LineRead::kMore;
  }
  EndLine(stop);
  line = LineOf(begin, stop, buffer + position_ == stop + 2, OffsetOf(begin));
  line_start_ = line.offset;
  return LineRead::kLine;
}

// Consumes the line end at `stop`: a carriage return takes a line feed
// right behind it along, or waits for the next byte.
void LineReader::EndLine(const char* stop) {
  const char* buffer = buffer_.get();
  position_ = static_cast<std::size_t>(stop - buffer) + 1;
  if (*stop == kCarriageReturn) {
    if (position_ == fill_) {
      feed_may_follow_ = true;
    } else if (buffer[position_] == kLineFeed) {
      ++position_;
    }
  }
  line_end_ = buffer_offset_ + position_;
}

// A line that does not fit what is left of the buffer and is longer than a
// line's text: its first 255 characters are kept, the rest is skipped.
void LineReader::StartLongLine(const char* begin) {
  const char* fill = buffer_.get() + fill_;
  long_line_ = true;
  long_text_.assign(begin, kMaxLineLength);
  long_start_ = OffsetOf(begin);
  long_size_ = static_cast<std::uint64_t>(fill - begin);
  long_marks_ = TrailingMarks(begin, fill);
  position_ = fill_;
}

LineRead LineReader::GoOnWithLongLine(Line& line, const char* stop) {
  const char* begin = buffer_.get() + position_;
  const std::size_t size = static_cast<std::size_t>(stop - begin);
  const std::size_t marks = TrailingMarks(begin, stop);
  long_marks_ = marks == size ? long_marks_ + marks : marks;
  long_size_ += size;
  if (stop == buffer_.get() + fill_) {
    position_ = fill_;
    return LineRead::kMore;
  }
  long_line_ = false;
  line.text = long_text_;
  line.raw = {};
  line.offset = long_start_;
  line_start_ = long_start_;
  EndLine(stop);
  return LineRead::kLine;
}

FileResult<bool> LineReader::ReadMore(std::size_t at_most) {
  KeepUnread();
  const std::size_t marks = GiveBackEndMarks();
  if (marks > 0 &&
      syscalls_->Lseek(descriptor_, static_cast<off_t>(buffer_offset_ + fill_),
                       SEEK_SET) < 0) {
    return {false, FileFailure::FromErrno()};
  }
  const std::size_t before = fill_;
  if (const FileFailure failure = ReadIntoBuffer(marks, at_most);
      failure.failed()) {
    return {false, failure};
  }
  ReleaseReadPages();
  const std::size_t got = fill_ - before;
  return {got > marks || TrailingMarks(buffer_.get() + before,
                                       buffer_.get() + fill_) != got,
          {}};
}

// Moves what is not yet taken to the buffer's front.
void LineReader::KeepUnread() {
  if (position_ == 0) return;
  char* const buffer = buffer_.get();
  const std::size_t kept = fill_ - position_;
  std::memmove(buffer, buffer + position_, kept);
  buffer_offset_ += position_;
  position_ = 0;
  fill_ = kept;
}

// Marks read again are news only with what follows them, or where
// something else now stands in their place.
FileFailure LineReader::ReadIntoBuffer(std::size_t marks, std::size_t at_most) {
  const std::size_t before = fill_;
  do {
    const std::size_t end_marks =
        TrailingMarks(buffer_.get() + before, buffer_.get() + fill_);
    ssize_t got;
    do {
      got = syscalls_->Read(descriptor_, buffer_.get() + fill_,
                            std::min(capacity_ - fill_, at_most));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return FileFailure::FromErrno();
    if (got == 0) break;
    if (end_marks > 0) {
      const int overwritten = MarksOverwritten(fill_ - end_marks, end_marks);
      if (overwritten < 0) return FileFailure::FromErrno();
      if (overwritten > 0) {
        // A DOS program wrote its line over the marks after they were read
        // and before what follows them: what stands there now is read
        // again, so that the line keeps its first byte and no stale mark.
        fill_ -= end_marks;
        if (syscalls_->Lseek(
                descriptor_,
                static_cast<off_t>(OffsetOf(buffer_.get() + fill_)),
                SEEK_SET) < 0) {
          return FileFailure::FromErrno();
        }
        continue;
      }
    }
    fill_ += static_cast<std::size_t>(got);
  } while (fill_ - before <= marks && fill_ < capacity_);
  return {};
}

// Whether the `count` end-of-file marks read into the buffer at `index`
// still stand in the file: 1 when something else does now, 0 when they do,
// -1 on a failure.
int LineReader::MarksOverwritten(std::size_t index, std::size_t count) {
  char now[256];
  for (std::size_t done = 0; done < count;) {
    const std::size_t size = std::min(sizeof now, count - done);
    ssize_t got;
    do {
      got = syscalls_->Pread(
          descriptor_, now, size,
          static_cast<off_t>(OffsetOf(buffer_.get() + index + done)));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    if (got == 0) return 1;
    if (TrailingMarks(now, now + got) != static_cast<std::size_t>(got)) {
      return 1;
    }
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

// A run of end-of-file marks at the end of what was read is read again
// the next time: a DOS program appends by cutting the marks off and
// writing its line where they stood. The unread bytes are the buffer's
// front. How many bytes are to be read again.
std::size_t LineReader::GiveBackEndMarks() {
  char* const buffer = buffer_.get();
  std::size_t marks = TrailingMarks(buffer, buffer + fill_);
  fill_ -= marks;
  if (fill_ == 0 && long_line_) {
    marks += long_marks_;
    buffer_offset_ -= long_marks_;
    long_size_ -= long_marks_;
    long_marks_ = 0;
    // Only the marks made it long: what is left is an ordinary unfinished
    // line again, back at the buffer's front.
    if (long_size_ <= kMaxLineLength) {
      long_line_ = false;
      std::memcpy(buffer, long_text_.data(),
                  static_cast<std::size_t>(long_size_));
      fill_ = static_cast<std::size_t>(long_size_);
      buffer_offset_ = long_start_;
      long_text_.clear();
    }
  }
  return marks;
}

std::uint64_t LineReader::ReadSoFar() const {
  const char* unread = buffer_.get() + position_;
  const char* fill = buffer_.get() + fill_;
  std::uint64_t marks = TrailingMarks(unread, fill);
  if (long_line_ && marks == static_cast<std::uint64_t>(fill - unread)) {
    marks += long_marks_;
  }
  return buffer_offset_ + fill_ - marks;
}

FileFailure LineReader::ReadFromStart() {
  if (syscalls_->Lseek(descriptor_, 0, SEEK_SET) < 0) {
    return FileFailure::FromErrno();
  }
  Rewind();
  buffer_offset_ = line_start_ = line_end_ = released_ = 0;
  return {};
}

// The pages of what has been read are no use to this run again: given back
// in large steps, so that the page cache holds the new log instead, and the
// old log's removal has less to free. Only a hint.
void LineReader::ReleaseReadPages() {
  if (buffer_offset_ < released_ + kWritebackChunk) return;
  syscalls_->Fadvise(descriptor_, static_cast<off_t>(released_),
                     static_cast<off_t>(buffer_offset_ - released_),
                     POSIX_FADV_DONTNEED);
  released_ = buffer_offset_;
}

Stretch LineReader::WholeLines() {
  if (long_line_ || !SkipFeedAfterReturn()) return {};
  const char* begin = buffer_.get() + position_;
  const char* last = FindLastLineEnd(begin, buffer_.get() + fill_);
  if (last == nullptr) return {};
  return Stretch{
      std::string_view(begin, static_cast<std::size_t>(last + 1 - begin)),
      OffsetOf(begin)};
}

void LineReader::ConsumeStretch(const Stretch& stretch) {
  if (stretch.empty()) return;
  // A line feed right behind the last line's return is that line's.
  EndLine(stretch.bytes.data() + stretch.bytes.size() - 1);
}

bool LineReader::UnfinishedLine(Line& line) {
  std::uint64_t size;
  line.raw = {};
  if (long_line_) {
    long_line_ = false;
    line.offset = long_start_;
    size = long_size_ - long_marks_;
    line.text = std::string_view(long_text_)
                    .substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(
                                   size, kMaxLineLength)));
  } else {
    const char* begin = buffer_.get() + position_;
    const char* end = buffer_.get() + fill_;
    // Whole lines are NextLine's: no two lines are ever glued into one.
    if (FindLineEnd(begin, end) != end) return false;
    end -= TrailingMarks(begin, end);
    line.offset = OffsetOf(begin);
    size = static_cast<std::uint64_t>(end - begin);
    line.text = std::string_view(
        begin,
        std::min<std::size_t>(static_cast<std::size_t>(size), kMaxLineLength));
    position_ = static_cast<std::size_t>(end - buffer_.get());
  }
  if (size == 0) return false;
  line_start_ = line.offset;
  line_end_ = line.offset + size;
  return true;
}

}  // namespace kestro
