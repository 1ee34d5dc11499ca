#include "trim/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "trim/line_stop.h"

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
constexpr mode_t kPermissionBits = 0777;
// O_NONBLOCK keeps the open of a FIFO from hanging until the type check
// refuses it; O_NOCTTY keeps a terminal device from becoming ours; and no
// file is ever opened through a link that someone else may have planted.
constexpr int kOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

constexpr int kNotOpenCode = EBADF;
constexpr int kNotRegularCode = ENOENT;
constexpr int kReadOnlyCode = EACCES;
constexpr int kSecondNameCode = EMLINK;
constexpr int kShortWriteCode = ENOSPC;
constexpr int kLeftoverCode = EEXIST;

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

void Append(std::string& line, const char* bytes, std::size_t count) {
  line.append(bytes, std::min(count, kMaxLineLength - line.size()));
}

}  // namespace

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
  unfinished_.clear();
  marks_at_end_ = 0;
  unsynced_ = 0;
  dirty_ = false;
}

FileLayer::FileLayer(Syscalls& syscalls) : syscalls_(syscalls) {}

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
  const mode_t mode = (flags & O_EXCL) != 0 ? kCreateMode : kAppendCreateMode;
  const int descriptor =
      syscalls_.Open(file.name_.c_str(), flags | kOpenFlags, mode);
  if (descriptor < 0) {
    FailFromErrno();
    return false;
  }
  if (const int code = CheckOpened(file, descriptor, for_writing); code != 0) {
    syscalls_.Close(descriptor);
    Fail(code);
    return false;
  }
  if (!file.buffer_) {
    file.buffer_ = std::make_unique_for_overwrite<char[]>(kTransferBufferSize);
  }
  file.Forget();
  file.buffer_offset_ = file.line_start_ = file.line_end_ = 0;
  file.descriptor_ = descriptor;
  file.syscalls_ = &syscalls_;
  return true;
}

// The failure code for a descriptor that is not a usable file, or 0; notes
// which file it is and clears O_NONBLOCK on a usable one.
int FileLayer::CheckOpened(TextFile& file, int descriptor, bool for_writing) {
  struct stat status;
  if (syscalls_.Fstat(descriptor, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return kNotRegularCode;
  if (for_writing && ReadOnly(status)) return kReadOnlyCode;
  // Writing through a second name would change a file elsewhere.
  if (for_writing && status.st_nlink != 1) return kSecondNameCode;
  const int flags = syscalls_.Fcntl(descriptor, F_GETFL, 0);
  if (flags < 0 ||
      syscalls_.Fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return errno;
  }
  file.device_ = status.st_dev;
  file.inode_ = status.st_ino;
  return 0;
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
  const void* mark = std::memchr(tail, kEndOfFileMark, got);
  if (mark == nullptr) return true;
  const off_t cut = tail_start + (static_cast<const char*>(mark) - tail);
  if (syscalls_.Ftruncate(fd, cut) != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

bool FileLayer::ReadLine(TextFile& file, std::string& line) {
  line.clear();
  if (failure_code_ != 0) return false;
  if (file.mode_ != TextFile::Mode::kReading) {
    Fail(kNotOpenCode);
    return false;
  }
  if (line.capacity() < kMaxLineLength) line.reserve(kMaxLineLength);
  // A line that the end of the file cut off began in an earlier call.
  bool started = !file.unfinished_.empty() || file.marks_at_end_ > 0;
  if (!file.unfinished_.empty()) line.swap(file.unfinished_);
  const char* buffer = file.buffer_.get();
  for (;;) {
    if (file.position_ == file.fill_ && !Refill(file)) {
      // The end for now: what there is of a line waits for the rest.
      if (failure_code_ == 0) file.unfinished_.swap(line);
      line.clear();
      return false;
    }
    if (file.feed_may_follow_) {
      file.feed_may_follow_ = false;
      if (buffer[file.position_] == kLineFeed) {
        ++file.line_end_;
        if (++file.position_ == file.fill_) continue;
      }
    }
    if (!started) {
      started = true;
      file.line_start_ = file.buffer_offset_ + file.position_;
    }
    if (file.marks_at_end_ > 0 && buffer[file.position_] != kEndOfFileMark) {
      // Something follows the marks, so they were characters after all.
      line.append(std::min(file.marks_at_end_, kMaxLineLength - line.size()),
                  kEndOfFileMark);
      file.marks_at_end_ = 0;
    }
    const char* begin = buffer + file.position_;
    const char* stop = FindLineStop(begin, buffer + file.fill_);
    Append(line, begin, static_cast<std::size_t>(stop - begin));
    file.position_ = static_cast<std::size_t>(stop - buffer);
    if (file.position_ == file.fill_) continue;
    const char c = buffer[file.position_++];
    if (c == kEndOfFileMark) {
      ++file.marks_at_end_;
      continue;
    }
    if (c == kCarriageReturn) {
      if (file.position_ == file.fill_) {
        file.feed_may_follow_ = true;
      } else if (buffer[file.position_] == kLineFeed) {
        ++file.position_;
      }
    }
    file.line_end_ = file.buffer_offset_ + file.position_;
    return true;
  }
}

bool FileLayer::TakeUnfinishedLine(TextFile& file, std::string& line) {
  line.clear();
  if (failure_code_ != 0) return false;
  if (file.mode_ != TextFile::Mode::kReading) {
    Fail(kNotOpenCode);
    return false;
  }
  line.swap(file.unfinished_);
  if (!line.empty()) {
    // The line ends where the file does, its marks left out.
    file.line_end_ = file.buffer_offset_ + file.fill_ - file.marks_at_end_;
  }
  file.marks_at_end_ = 0;
  return !line.empty();
}

// True when the buffer holds new bytes; a failed read stores its code and
// reads as the end of the file.
bool FileLayer::Refill(TextFile& file) {
  file.buffer_offset_ += file.fill_;
  file.position_ = 0;
  file.fill_ = 0;
  const ssize_t got = RetryOnInterrupt([&] {
    return syscalls_.Read(file.descriptor_, file.buffer_.get(),
                          kTransferBufferSize);
  });
  if (got < 0) {
    FailFromErrno();
    return false;
  }
  file.fill_ = static_cast<std::size_t>(got);
  return got > 0;
}

void FileLayer::WriteLine(TextFile& file, std::string_view text) {
  if (failure_code_ != 0) return;
  if (file.mode_ != TextFile::Mode::kWriting) {
    Fail(kNotOpenCode);
    return;
  }
  if (text.size() + 2 < kTransferBufferSize - file.fill_) {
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
  while (!bytes.empty() && failure_code_ == 0) {
    const std::size_t n =
        std::min(bytes.size(), kTransferBufferSize - file.fill_);
    std::memcpy(file.buffer_.get() + file.fill_, bytes.data(), n);
    file.fill_ += n;
    bytes.remove_prefix(n);
    if (file.fill_ == kTransferBufferSize) Flush(file);
  }
}

// Writes the whole buffer; what a failed or short write held is lost.
void FileLayer::Flush(TextFile& file) {
  const std::size_t size = file.fill_;
  file.fill_ = 0;
  if (size == 0) return;
  const ssize_t written = RetryOnInterrupt([&] {
    return syscalls_.Write(file.descriptor_, file.buffer_.get(), size);
  });
  if (written < 0) {
    FailFromErrno();
    return;
  }
  if (static_cast<std::size_t>(written) != size) {
    Fail(kShortWriteCode);
    return;
  }
  file.dirty_ = true;
  if ((file.unsynced_ += size) >= kWritebackChunk) {
    // Only a hint: the fsync at closing reports what did not reach the disk.
    syscalls_.StartWriteback(file.descriptor_);
    file.unsynced_ = 0;
  }
}

void FileLayer::SyncTextFile(TextFile& file) {
  if (failure_code_ != 0) return;
  if (file.mode_ != TextFile::Mode::kWriting) {
    Fail(kNotOpenCode);
    return;
  }
  Flush(file);
  if (failure_code_ == 0 && file.dirty_) Fsync(file);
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
    Fail(kNotOpenCode);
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

void FileLayer::RemoveLeftover(std::string_view name) {
  const std::string path(name.substr(0, kMaxNameLength));
  struct stat status;
  if (syscalls_.Lstat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) FailFromErrno();
    return;
  }
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || ReadOnly(status)) {
    Fail(kLeftoverCode);
  } else if (syscalls_.Unlink(path.c_str()) != 0) {
    FailFromErrno();
  }
}

bool FileLayer::SameFile(const TextFile& file) {
  if (!file.is_open()) return false;
  struct stat status;
  return syscalls_.Lstat(file.name_.c_str(), &status) == 0 &&
         S_ISREG(status.st_mode) && status.st_dev == file.device_ &&
         status.st_ino == file.inode_;
}

void FileLayer::TakeOwnership(TextFile& file, const TextFile& from) {
  if (file.mode_ != TextFile::Mode::kWriting || !from.is_open()) {
    Fail(kNotOpenCode);
    return;
  }
  struct stat status;
  if (syscalls_.Fstat(from.descriptor_, &status) != 0) {
    FailFromErrno();
  } else if (ReadOnly(status)) {
    Fail(kReadOnlyCode);
  } else {
    GiveOwnerAndMode(file.descriptor_, status);
  }
}

void FileLayer::ReplaceFile(TextFile& file, TextFile& replaced) {
  if (failure_code_ != 0) return;
  if (file.mode_ != TextFile::Mode::kWriting || !replaced.is_open()) {
    Fail(kNotOpenCode);
    return;
  }
  SyncTextFile(file);
  if (failure_code_ != 0) return;
  if (syscalls_.Rename(file.name_.c_str(), replaced.name_.c_str()) != 0) {
    FailFromErrno();
    return;
  }
  file.name_ = replaced.name_;
}

void FileLayer::SyncDirectory() {
  if (syscalls_.SyncCurrentDirectory() != 0) FailFromErrno();
}

// The owner and group of `owner` where the user may (root may both, others
// at most a group they belong to), then its permission bits, which a change
// of owner could otherwise clear.
bool FileLayer::GiveOwnerAndMode(int descriptor, const struct stat& owner) {
  if (syscalls_.Fchown(descriptor, owner.st_uid, owner.st_gid) != 0) {
    if (errno != EPERM || (syscalls_.Fchown(descriptor, static_cast<uid_t>(-1),
                                            owner.st_gid) != 0 &&
                           errno != EPERM)) {
      FailFromErrno();
      return false;
    }
  }
  if (syscalls_.Fchmod(descriptor, owner.st_mode & kPermissionBits) != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

int FileLayer::TakeFailureCode() {
  const int code = failure_code_;
  failure_code_ = 0;
  return code;
}

void FileLayer::Fail(int code) { failure_code_ = code; }

void FileLayer::FailFromErrno() { Fail(errno != 0 ? errno : EIO); }

}  // namespace kestro
