#include "trim/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/failure_reason.h"
#include "files/line_scan.h"

namespace kestro {
namespace {

constexpr std::size_t kMaxNameLength = 79;
// The stretch at the end of a file where an end-of-file mark is cut off
// before appending.
constexpr off_t kAppendTailSize = 128;
// Ordinary attributes: read and write for all, as the umask allows.
constexpr mode_t kAppendCreateMode = 0666;
// A new file is private until it takes the place of the one it replaces.
constexpr mode_t kCreateMode = 0600;
// O_NONBLOCK keeps the open of a FIFO from hanging until the type check
// refuses it; O_NOCTTY keeps a terminal device from becoming ours; and no
// file is ever opened through a link that someone else may have planted.
constexpr int kOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

// A stretch this long is written from where it lies rather than copied
// into the buffer first.
constexpr std::size_t kDirectWriteSize = 256 * 1024;
// Room for a line's text that the buffer holds only the start of, and for
// more behind it.
constexpr std::size_t kSmallestBufferSize = 2 * (kMaxLineLength + 1);

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

template <typename Call>
auto RetryOnInterrupt(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

bool ReadOnly(const struct stat& status) {
  return (status.st_mode & S_IWUSR) == 0;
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

TextFile::TextFile() = default;

TextFile::~TextFile() {
  if (is_open()) syscalls_->Close(descriptor_);
}

void TextFile::Forget() {
  mode_ = Mode::kClosed;
  descriptor_ = -1;
  syscalls_ = nullptr;
  position_ = 0;
  fill_ = 0;
  feed_may_follow_ = false;
  long_line_ = false;
  long_text_.clear();
  long_size_ = long_marks_ = 0;
  unsynced_ = 0;
  dirty_ = false;
}

FileLayer::FileLayer(Syscalls& syscalls, std::size_t buffer_size)
    : syscalls_(syscalls),
      buffer_size_(std::max(buffer_size, kSmallestBufferSize)) {}

bool FileLayer::FileExists(std::string_view name) {
  if (name.empty()) return false;
  const std::string path(name);
  struct stat status;
  return syscalls_.Stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void FileLayer::OpenForReading(TextFile& file, std::string_view name) {
  if (OpenFile(file, name, O_RDONLY, false)) {
    file.mode_ = TextFile::Mode::kReading;
  }
}

void FileLayer::CreateTextFile(TextFile& file, std::string_view name) {
  // O_APPEND as well: once this file has taken a live log's place, what is
  // still written lands behind what the board appends meanwhile.
  if (OpenFile(file, name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, true)) {
    file.mode_ = TextFile::Mode::kWriting;
  }
}

void FileLayer::OpenForAppending(TextFile& file, std::string_view name) {
  if (!OpenFile(file, name, O_RDWR | O_CREAT | O_APPEND, true)) return;
  if (!CutAtEndOfFileMark(file)) {
    syscalls_.Close(file.descriptor_);
    file.Forget();
    return;
  }
  file.mode_ = TextFile::Mode::kWriting;
}

bool FileLayer::OpenFile(TextFile& file, std::string_view name, int flags,
                         bool for_writing) {
  if (file.is_open()) CloseTextFile(file);
  file.name_.assign(name.substr(0, kMaxNameLength));
  // Before the file is opened, so that memory running out creates no file
  // and leaves no descriptor open.
  if (!file.buffer_ || file.capacity_ != buffer_size_) {
    file.buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size_);
    file.capacity_ = buffer_size_;
  }
  const mode_t mode = (flags & O_EXCL) != 0 ? kCreateMode : kAppendCreateMode;
  const int descriptor =
      syscalls_.Open(file.name_.c_str(), flags | kOpenFlags, mode);
  if (descriptor < 0) {
    // With O_NOFOLLOW the open's ELOOP means the name is a link.
    if (errno == ELOOP) {
      failure_ = {FileFinding::kSymbolicLink, ELOOP};
    } else {
      FailFromErrno();
    }
    return false;
  }
  if (const FileFailure refused = CheckOpened(file, descriptor, for_writing);
      refused.failed()) {
    syscalls_.Close(descriptor);
    failure_ = refused;
    return false;
  }
  file.Forget();
  file.buffer_offset_ = file.line_start_ = file.line_end_ = file.released_ = 0;
  file.descriptor_ = descriptor;
  file.syscalls_ = &syscalls_;
  return true;
}

// Why a descriptor is not a usable file, or no failure; notes which file it
// is and clears O_NONBLOCK on a usable one.
FileFailure FileLayer::CheckOpened(TextFile& file, int descriptor,
                                   bool for_writing) {
  struct stat status;
  if (syscalls_.Fstat(descriptor, &status) != 0) {
    return FileFailure::System(errno);
  }
  if (!S_ISREG(status.st_mode)) return {FileFinding::kNotRegular};
  if (for_writing && ReadOnly(status)) return {FileFinding::kReadOnly};
  // Writing through a second name would change a file elsewhere.
  if (for_writing && status.st_nlink != 1) return {FileFinding::kSecondName};
  const int flags = syscalls_.Fcntl(descriptor, F_GETFL, 0);
  if (flags < 0 ||
      syscalls_.Fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return FileFailure::System(errno);
  }
  file.device_ = status.st_dev;
  file.inode_ = status.st_ino;
  return {};
}

bool FileLayer::CutAtEndOfFileMark(TextFile& file) {
  const int fd = file.descriptor_;
  const off_t size = syscalls_.Lseek(fd, 0, SEEK_END);
  const off_t tail_start = std::max<off_t>(0, size - kAppendTailSize);
  if (size < 0 || syscalls_.Lseek(fd, tail_start, SEEK_SET) < 0) {
    FailFromErrno();
    return false;
  }
  char* const tail = file.buffer_.get();
  std::size_t got = 0;
  const auto wanted = static_cast<std::size_t>(size - tail_start);
  while (got < wanted) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return syscalls_.Read(fd, tail + got, wanted - got); });
    if (n < 0) {
      FailFromErrno();
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Only marks that nothing but further marks follows end a file; one with
  // text behind it is a character of that text, which stays.
  std::size_t marks = 0;
  while (marks < got && tail[got - 1 - marks] == kEndOfFileMark) ++marks;
  if (marks == 0) return true;
  const off_t cut = tail_start + static_cast<off_t>(got - marks);
  if (syscalls_.Ftruncate(fd, cut) != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

// False while a code is pending, and, storing one, for a handle not open
// for `mode`: the operation is then not carried out.
bool FileLayer::CheckOpenFor(TextFile& file, TextFile::Mode mode) {
  if (failure_.failed()) return false;
  if (file.mode_ != mode) {
    Fail(FileFinding::kNotOpen);
    return false;
  }
  return true;
}

// A line feed right behind a return that ended the last buffer belongs to
// that line. False while the buffer holds nothing to look at.
bool FileLayer::TakeFeedAfterReturn(TextFile& file) {
  if (!file.feed_may_follow_) return true;
  if (file.position_ == file.fill_) return false;
  file.feed_may_follow_ = false;
  if (file.buffer_[file.position_] == kLineFeed) {
    ++file.position_;
    ++file.line_end_;
  }
  return true;
}

bool FileLayer::ReadLine(TextFile& file, std::string& line) {
  line.clear();
  Line found;
  for (;;) {
    if (NextLine(file, found) == LineRead::kLine) {
      line.assign(found.text);
      return true;
    }
    if (!ReadMore(file)) return false;
  }
}

LineRead FileLayer::NextLine(TextFile& file, Line& line) {
  if (!CheckOpenFor(file, TextFile::Mode::kReading)) return LineRead::kMore;
  if (!TakeFeedAfterReturn(file)) return LineRead::kMore;
  const char* buffer = file.buffer_.get();
  const char* begin = buffer + file.position_;
  const char* fill = buffer + file.fill_;
  const char* stop = FindLineEnd(begin, fill);
  if (file.long_line_) return GoOnWithLongLine(file, line, stop);
  if (stop == fill) {
    if (static_cast<std::size_t>(fill - begin) > kMaxLineLength) {
      StartLongLine(file, begin);
    }
    return LineRead::kMore;
  }
  EndLine(file, stop);
  line = LineOf(begin, stop, buffer + file.position_ == stop + 2,
                OffsetOf(file, begin));
  file.line_start_ = line.offset;
  return LineRead::kLine;
}

// Consumes the line end at `stop`: a carriage return takes a line feed
// right behind it along, or waits for the next byte.
void FileLayer::EndLine(TextFile& file, const char* stop) {
  const char* buffer = file.buffer_.get();
  file.position_ = static_cast<std::size_t>(stop - buffer) + 1;
  if (*stop == kCarriageReturn) {
    if (file.position_ == file.fill_) {
      file.feed_may_follow_ = true;
    } else if (buffer[file.position_] == kLineFeed) {
      ++file.position_;
    }
  }
  file.line_end_ = file.buffer_offset_ + file.position_;
}

namespace {

// How many end-of-file marks end [begin, end).
std::size_t TrailingMarks(const char* begin, const char* end) {
  const char* at = end;
  while (at > begin && at[-1] == kEndOfFileMark) --at;
  return static_cast<std::size_t>(end - at);
}

}  // namespace

// A line that does not fit what is left of the buffer and is longer than a
// line's text: its first 255 characters are kept, the rest is skipped.
void FileLayer::StartLongLine(TextFile& file, const char* begin) {
  const char* fill = file.buffer_.get() + file.fill_;
  file.long_line_ = true;
  file.long_text_.assign(begin, kMaxLineLength);
  file.long_start_ = OffsetOf(file, begin);
  file.long_size_ = static_cast<std::uint64_t>(fill - begin);
  file.long_marks_ = TrailingMarks(begin, fill);
  file.position_ = file.fill_;
}

LineRead FileLayer::GoOnWithLongLine(TextFile& file, Line& line,
                                     const char* stop) {
  const char* begin = file.buffer_.get() + file.position_;
  const std::size_t size = static_cast<std::size_t>(stop - begin);
  const std::size_t marks = TrailingMarks(begin, stop);
  file.long_marks_ = marks == size ? file.long_marks_ + marks : marks;
  file.long_size_ += size;
  if (stop == file.buffer_.get() + file.fill_) {
    file.position_ = file.fill_;
    return LineRead::kMore;
  }
  file.long_line_ = false;
  line.text = file.long_text_;
  line.raw = {};
  line.offset = file.long_start_;
  file.line_start_ = file.long_start_;
  EndLine(file, stop);
  return LineRead::kLine;
}

bool FileLayer::ReadMore(TextFile& file) {
  if (!CheckOpenFor(file, TextFile::Mode::kReading)) return false;
  char* const buffer = file.buffer_.get();
  const std::size_t kept = file.fill_ - file.position_;
  if (file.position_ > 0) {
    std::memmove(buffer, buffer + file.position_, kept);
    file.buffer_offset_ += file.position_;
    file.position_ = 0;
    file.fill_ = kept;
  }
  const std::size_t marks = GiveBackEndMarks(file);
  if (marks > 0 &&
      syscalls_.Lseek(file.descriptor_,
                      static_cast<off_t>(file.buffer_offset_ + file.fill_),
                      SEEK_SET) < 0) {
    FailFromErrno();
    return false;
  }
  const std::size_t before = file.fill_;
  // Marks read again are news only with what follows them, or where
  // something else now stands in their place.
  do {
    const ssize_t got = RetryOnInterrupt([&] {
      return syscalls_.Read(file.descriptor_, buffer + file.fill_,
                            file.capacity_ - file.fill_);
    });
    if (got < 0) {
      FailFromErrno();
      return false;
    }
    if (got == 0) break;
    file.fill_ += static_cast<std::size_t>(got);
  } while (file.fill_ - before <= marks && file.fill_ < file.capacity_);
  ReleaseReadPages(file);
  const std::size_t got = file.fill_ - before;
  return got > marks ||
         TrailingMarks(buffer + before, buffer + file.fill_) != got;
}

// A run of end-of-file marks at the end of what was read is read again
// the next time: a DOS program appends by cutting the marks off and
// writing its line where they stood. The unread bytes are the buffer's
// front. How many bytes are to be read again.
std::size_t FileLayer::GiveBackEndMarks(TextFile& file) {
  char* const buffer = file.buffer_.get();
  std::size_t marks = TrailingMarks(buffer, buffer + file.fill_);
  file.fill_ -= marks;
  if (file.fill_ == 0 && file.long_line_) {
    marks += file.long_marks_;
    file.buffer_offset_ -= file.long_marks_;
    file.long_size_ -= file.long_marks_;
    file.long_marks_ = 0;
    // Only the marks made it long: what is left is an ordinary unfinished
    // line again, back at the buffer's front.
    if (file.long_size_ <= kMaxLineLength) {
      file.long_line_ = false;
      std::memcpy(file.buffer_.get(), file.long_text_.data(),
                  static_cast<std::size_t>(file.long_size_));
      file.fill_ = static_cast<std::size_t>(file.long_size_);
      file.buffer_offset_ = file.long_start_;
      file.long_text_.clear();
    }
  }
  return marks;
}

std::uint64_t FileLayer::ReadSoFar(const TextFile& file) const {
  const char* unread = file.buffer_.get() + file.position_;
  const char* fill = file.buffer_.get() + file.fill_;
  std::uint64_t marks = TrailingMarks(unread, fill);
  if (file.long_line_ && marks == static_cast<std::uint64_t>(fill - unread)) {
    marks += file.long_marks_;
  }
  return file.buffer_offset_ + file.fill_ - marks;
}

void FileLayer::ReadFromStart(TextFile& file) {
  if (!CheckOpenFor(file, TextFile::Mode::kReading)) return;
  if (syscalls_.Lseek(file.descriptor_, 0, SEEK_SET) < 0) {
    FailFromErrno();
    return;
  }
  file.position_ = file.fill_ = 0;
  file.feed_may_follow_ = false;
  file.long_line_ = false;
  file.long_text_.clear();
  file.long_size_ = file.long_marks_ = 0;
  file.buffer_offset_ = file.line_start_ = file.line_end_ = file.released_ = 0;
}

// The pages of what has been read are no use to this run again: given back
// in large steps, so that the page cache holds the new log instead, and the
// old log's removal has less to free. Only a hint.
void FileLayer::ReleaseReadPages(TextFile& file) {
  if (file.buffer_offset_ < file.released_ + kWritebackChunk) return;
  syscalls_.Fadvise(file.descriptor_, static_cast<off_t>(file.released_),
                    static_cast<off_t>(file.buffer_offset_ - file.released_),
                    POSIX_FADV_DONTNEED);
  file.released_ = file.buffer_offset_;
}

Stretch FileLayer::WholeLines(TextFile& file) {
  if (failure_.failed() || file.mode_ != TextFile::Mode::kReading ||
      file.long_line_) {
    return {};
  }
  if (!TakeFeedAfterReturn(file)) return {};
  const char* buffer = file.buffer_.get();
  const char* begin = buffer + file.position_;
  const char* last = FindLastLineEnd(begin, buffer + file.fill_);
  if (last == nullptr) return {};
  return Stretch{
      std::string_view(begin, static_cast<std::size_t>(last + 1 - begin)),
      OffsetOf(file, begin)};
}

void FileLayer::ConsumeStretch(TextFile& file, const Stretch& stretch) {
  if (stretch.empty()) return;
  // A line feed right behind the last line's return is that line's.
  EndLine(file, stretch.bytes.data() + stretch.bytes.size() - 1);
}

bool FileLayer::TakeUnfinishedLine(TextFile& file, std::string& line) {
  line.clear();
  if (!CheckOpenFor(file, TextFile::Mode::kReading)) return false;
  std::uint64_t start;
  std::uint64_t size;
  if (file.long_line_) {
    file.long_line_ = false;
    start = file.long_start_;
    size = file.long_size_ - file.long_marks_;
    line.assign(file.long_text_, 0,
                std::min<std::uint64_t>(size, kMaxLineLength));
  } else {
    const char* begin = file.buffer_.get() + file.position_;
    const char* end = file.buffer_.get() + file.fill_;
    // Whole lines are ReadLine's: no two lines are ever glued into one.
    if (FindLineEnd(begin, end) != end) return false;
    end -= TrailingMarks(begin, end);
    start = OffsetOf(file, begin);
    size = static_cast<std::uint64_t>(end - begin);
    line.assign(begin, std::min<std::size_t>(size, kMaxLineLength));
    // The marks stay unread, for a DOS program to write over.
    file.position_ = static_cast<std::size_t>(end - file.buffer_.get());
  }
  if (size == 0) return false;
  file.line_start_ = start;
  file.line_end_ = start + size;
  return true;
}

void FileLayer::WriteLine(TextFile& file, std::string_view text) {
  if (!CheckOpenFor(file, TextFile::Mode::kWriting)) return;
  if (text.size() + 2 < file.capacity_ - file.fill_) {
    char* const end = file.buffer_.get() + file.fill_;
    std::memcpy(end, text.data(), text.size());
    end[text.size()] = '\r';
    end[text.size() + 1] = '\n';
    file.fill_ += text.size() + 2;
    return;
  }
  Put(file, text);
  Put(file, "\r\n");
}

void FileLayer::Put(TextFile& file, std::string_view bytes) {
  while (!bytes.empty() && !failure_.failed()) {
    const std::size_t n = std::min(bytes.size(), file.capacity_ - file.fill_);
    std::memcpy(file.buffer_.get() + file.fill_, bytes.data(), n);
    file.fill_ += n;
    bytes.remove_prefix(n);
    if (file.fill_ == file.capacity_) Flush(file);
  }
}

void FileLayer::WriteBytes(TextFile& file, std::string_view bytes) {
  if (!CheckOpenFor(file, TextFile::Mode::kWriting)) return;
  if (bytes.size() < kDirectWriteSize) {
    Put(file, bytes);
    return;
  }
  Flush(file);
  if (!failure_.failed()) WriteOut(file, bytes.data(), bytes.size());
}

// Writes the whole buffer; what a failed or short write held is lost.
void FileLayer::Flush(TextFile& file) {
  const std::size_t size = file.fill_;
  file.fill_ = 0;
  if (size > 0) WriteOut(file, file.buffer_.get(), size);
}

void FileLayer::WriteOut(TextFile& file, const char* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t piece = std::min(size, kLargestWrite);
    if (!WritePiece(file, bytes, piece)) return;
    bytes += piece;
    size -= piece;
  }
}

// A short write is no failure yet: the rest is written as well, and a
// write that then fails tells why (a full disk, a file size limit).
bool FileLayer::WritePiece(TextFile& file, const char* bytes,
                           std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t written = RetryOnInterrupt([&] {
      return syscalls_.Write(file.descriptor_, bytes + done, size - done);
    });
    if (written < 0) {
      FailFromErrno();
      return false;
    }
    if (written == 0) {
      Fail(FileFinding::kNothingWritten);
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  file.dirty_ = true;
  if ((file.unsynced_ += size) >= kWritebackChunk) {
    // Only a hint: the fsync at closing reports what did not reach the disk.
    syscalls_.StartWriteback(file.descriptor_);
    file.unsynced_ = 0;
  }
  return true;
}

void FileLayer::FlushTextFile(TextFile& file) {
  if (!CheckOpenFor(file, TextFile::Mode::kWriting)) return;
  Flush(file);
}

void FileLayer::SyncTextFile(TextFile& file) {
  if (!CheckOpenFor(file, TextFile::Mode::kWriting)) return;
  Flush(file);
  if (!failure_.failed() && file.dirty_) Fsync(file);
}

void FileLayer::Fsync(TextFile& file) {
  if (syscalls_.Fsync(file.descriptor_) != 0) {
    FailFromErrno();
  } else {
    file.dirty_ = false;
  }
}

std::uint64_t FileLayer::FileSize(TextFile& file) {
  struct stat status;
  if (!file.is_open() || syscalls_.Fstat(file.descriptor_, &status) != 0) {
    FailFromErrno();
    return 0;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

void FileLayer::CloseTextFile(TextFile& file) {
  if (!file.is_open()) {
    Fail(FileFinding::kNotOpen);
    return;
  }
  if (file.mode_ == TextFile::Mode::kWriting) {
    Flush(file);
    Fsync(file);
  }
  if (syscalls_.Close(file.descriptor_) != 0) FailFromErrno();
  file.Forget();
}

void FileLayer::DiscardTextFile(TextFile& file) {
  if (!file.is_open()) return;
  const bool named = SameFile(file);
  syscalls_.Close(file.descriptor_);
  file.Forget();
  if (named && syscalls_.Unlink(file.name_.c_str()) != 0) FailFromErrno();
}

bool FileLayer::RemoveLeftover(std::string_view name) {
  const std::string path(name.substr(0, kMaxNameLength));
  struct stat status;
  if (syscalls_.Lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;
    FailFromErrno();
    return false;
  }
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || ReadOnly(status)) {
    Fail(FileFinding::kLeftoverInTheWay);
    return false;
  }
  if (syscalls_.Unlink(path.c_str()) != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

bool FileLayer::SameFile(const TextFile& file) {
  if (!file.is_open()) return false;
  struct stat status;
  return syscalls_.Lstat(file.name_.c_str(), &status) == 0 &&
         S_ISREG(status.st_mode) && status.st_dev == file.device_ &&
         status.st_ino == file.inode_;
}

std::optional<OwnershipFailure> FileLayer::TakeOwnership(TextFile& file,
                                                         const TextFile& from) {
  if (file.mode_ != TextFile::Mode::kWriting || !from.is_open()) {
    return OwnershipFailure{OwnershipStep::kOwner,
                            FailureReason(FileFailure{FileFinding::kNotOpen})};
  }
  struct stat status;
  if (syscalls_.Fstat(from.descriptor_, &status) != 0) {
    return OwnershipFailure{OwnershipStep::kOwner, FailureReason(errno)};
  }
  if (ReadOnly(status)) {
    return OwnershipFailure{OwnershipStep::kReadOnly, "read-only file"};
  }
  return GiveOwnership(syscalls_, status, from.descriptor_, file.descriptor_);
}

void FileLayer::ReplaceFile(TextFile& file, TextFile& replaced) {
  if (!CheckOpenFor(file, TextFile::Mode::kWriting)) return;
  if (!replaced.is_open()) {
    Fail(FileFinding::kNotOpen);
    return;
  }
  SyncTextFile(file);
  if (failure_.failed()) return;
  if (syscalls_.Rename(file.name_.c_str(), replaced.name_.c_str()) != 0) {
    FailFromErrno();
    return;
  }
  file.name_ = replaced.name_;
}

void FileLayer::SyncDirectory() {
  if (syscalls_.SyncCurrentDirectory() != 0) FailFromErrno();
}

FileFailure FileLayer::TakeFailure() {
  const FileFailure failure = failure_;
  failure_ = {};
  return failure;
}

void FileLayer::Fail(FileFinding finding) { failure_ = {finding}; }

void FileLayer::FailFromErrno() {
  failure_ = FileFailure::System(errno != 0 ? errno : EIO);
}

}  // namespace kestro
