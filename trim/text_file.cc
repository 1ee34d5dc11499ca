#include "trim/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestro {
namespace {

constexpr std::size_t kMaxNameLength = 79;
// The stretch at the end of a file where an end-of-file mark is cut off
// before appending.
constexpr off_t kAppendTailSize = 128;
// Ordinary attributes: read and write for all, as the umask allows.
constexpr mode_t kCreateMode = 0666;
// O_NONBLOCK keeps the open of a FIFO from hanging until the type check
// refuses it; O_NOCTTY keeps a terminal device from becoming ours.
constexpr int kOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

constexpr int kNotOpenCode = EBADF;
constexpr int kStillOpenCode = EBUSY;
constexpr int kNotRegularCode = ENOENT;
constexpr int kReadOnlyCode = EACCES;
constexpr int kShortWriteCode = ENOSPC;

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
  mark_ = 0;
  unsynced_ = 0;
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
  // No O_TRUNC: a read-only file must be refused before it is emptied.
  if (!OpenFile(file, name, O_WRONLY | O_CREAT | O_NOFOLLOW, true)) return;
  if (syscalls_.Ftruncate(file.descriptor_, 0) != 0) {
    FailFromErrno();
    syscalls_.Close(file.descriptor_);
    file.Forget();
    return;
  }
  file.mode_ = TextFile::Mode::kWriting;
}

void FileLayer::OpenForAppending(TextFile& file, std::string_view name) {
  if (!OpenFile(file, name, O_RDWR, true)) return;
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
  const int descriptor =
      syscalls_.Open(file.name_.c_str(), flags | kOpenFlags, kCreateMode);
  if (descriptor < 0) {
    FailFromErrno();
    return false;
  }
  if (const int code = CheckOpened(descriptor, for_writing); code != 0) {
    syscalls_.Close(descriptor);
    Fail(code);
    return false;
  }
  if (!file.buffer_) {
    file.buffer_ = std::make_unique_for_overwrite<char[]>(kTransferBufferSize);
  }
  file.descriptor_ = descriptor;
  file.syscalls_ = &syscalls_;
  file.position_ = 0;
  file.fill_ = 0;
  file.mark_ = 0;
  return true;
}

// The failure code for a descriptor that is not a usable file, or 0; clears
// O_NONBLOCK on a usable one.
int FileLayer::CheckOpened(int descriptor, bool for_writing) {
  struct stat status;
  if (syscalls_.Fstat(descriptor, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return kNotRegularCode;
  if (for_writing && ReadOnly(status)) return kReadOnlyCode;
  const int flags = syscalls_.Fcntl(descriptor, F_GETFL, 0);
  if (flags < 0 ||
      syscalls_.Fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return errno;
  }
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
  if (mark == nullptr) {
    if (syscalls_.Lseek(fd, 0, SEEK_END) >= 0) return true;
    FailFromErrno();
    return false;
  }
  const off_t cut = tail_start + (static_cast<const char*>(mark) - tail);
  if (syscalls_.Ftruncate(fd, cut) != 0 ||
      syscalls_.Lseek(fd, cut, SEEK_SET) < 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

void FileLayer::ReadLine(TextFile& file, std::string& line) {
  line.clear();
  if (failure_code_ != 0) return;
  if (file.mode_ != TextFile::Mode::kReading) {
    Fail(kNotOpenCode);
    return;
  }
  line.reserve(kMaxLineLength);
  while (file.position_ < file.fill_ || Refill(file)) {
    const char* const begin = file.buffer_.get() + file.position_;
    const std::size_t searchable = file.mark_ - file.position_;
    const auto* cr =
        static_cast<const char*>(std::memchr(begin, '\r', searchable));
    const std::size_t taken =
        cr != nullptr ? static_cast<std::size_t>(cr - begin) : searchable;
    line.append(begin, std::min(taken, kMaxLineLength - line.size()));
    file.position_ += taken;
    if (cr != nullptr) {
      ++file.position_;
      SkipLineFeed(file);
      return;
    }
    if (file.position_ < file.fill_) return;  // at an end-of-file mark
  }
}

void FileLayer::SkipLineFeed(TextFile& file) {
  if (file.position_ < file.fill_ || Refill(file)) {
    if (file.buffer_[file.position_] == '\n') ++file.position_;
  }
}

bool FileLayer::AtEndOfFile(TextFile& file) {
  if (failure_code_ != 0) return true;
  if (file.mode_ != TextFile::Mode::kReading) {
    Fail(kNotOpenCode);
    return true;
  }
  if (file.position_ == file.fill_ && !Refill(file)) return true;
  return file.position_ == file.mark_;
}

// True when the buffer holds new bytes; a failed read stores its code and
// reads as the end of the file.
bool FileLayer::Refill(TextFile& file) {
  file.position_ = 0;
  file.fill_ = 0;
  file.mark_ = 0;
  const ssize_t got = RetryOnInterrupt([&] {
    return syscalls_.Read(file.descriptor_, file.buffer_.get(),
                          kTransferBufferSize);
  });
  if (got < 0) {
    FailFromErrno();
    return false;
  }
  file.fill_ = static_cast<std::size_t>(got);
  const void* mark =
      std::memchr(file.buffer_.get(), kEndOfFileMark, file.fill_);
  file.mark_ = mark != nullptr
                   ? static_cast<std::size_t>(static_cast<const char*>(mark) -
                                              file.buffer_.get())
                   : file.fill_;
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
  } else if (static_cast<std::size_t>(written) != size) {
    Fail(kShortWriteCode);
  } else if ((file.unsynced_ += size) >= kWritebackChunk) {
    // Only a hint: the fsync at closing reports what did not reach the disk.
    syscalls_.StartWriteback(file.descriptor_);
    file.unsynced_ = 0;
  }
}

void FileLayer::CloseTextFile(TextFile& file) {
  if (!file.is_open()) {
    Fail(kNotOpenCode);
    return;
  }
  if (file.mode_ == TextFile::Mode::kWriting) {
    Flush(file);
    if (syscalls_.Fsync(file.descriptor_) != 0) FailFromErrno();
  }
  if (syscalls_.Close(file.descriptor_) != 0) FailFromErrno();
  file.Forget();
}

void FileLayer::EraseFile(TextFile& file) {
  if (file.is_open()) {
    Fail(kStillOpenCode);
    return;
  }
  struct stat status;
  if (syscalls_.Stat(file.name_.c_str(), &status) != 0) {
    FailFromErrno();
  } else if (!S_ISREG(status.st_mode)) {
    Fail(kNotRegularCode);
  } else if (ReadOnly(status)) {
    Fail(kReadOnlyCode);
  } else if (syscalls_.Unlink(file.name_.c_str()) != 0) {
    FailFromErrno();
  }
}

void FileLayer::RenameFile(TextFile& file, std::string_view new_name) {
  if (file.is_open()) {
    Fail(kStillOpenCode);
    return;
  }
  std::string target(new_name.substr(0, kMaxNameLength));
  if (!MoveWithoutReplacing(file.name_, target)) return;
  file.name_ = std::move(target);
  if (syscalls_.SyncCurrentDirectory() != 0) FailFromErrno();
}

// Where the file system does not know RENAME_NOREPLACE, a hard link gives
// the same guarantee: it fails when the new name exists.
bool FileLayer::MoveWithoutReplacing(const std::string& from,
                                     const std::string& to) {
  if (syscalls_.RenameNoReplace(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    FailFromErrno();
    return false;
  }
  if (syscalls_.Link(from.c_str(), to.c_str()) != 0 ||
      syscalls_.Unlink(from.c_str()) != 0) {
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
