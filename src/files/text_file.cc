#include "files/text_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/failure_reason.h"
#include "files/file_attributes.h"
#include "files/file_checks.h"
#include "files/file_flags.h"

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

// Room for a line's text that the buffer holds only the start of, and for
// more behind it.
constexpr std::size_t kSmallestBufferSize = 2 * (kMaxLineLength + 1);

template <typename Call>
auto RetryOnInterrupt(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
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
  reader_.Stop();
  writer_.Stop();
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

FileFailure FileLayer::OpenForReading(TextFile& file, std::string_view name) {
  const FileFailure failure = OpenFile(file, name, O_RDONLY, false);
  if (!failure.failed()) file.mode_ = TextFile::Mode::kReading;
  return failure;
}

FileFailure FileLayer::CreateTextFile(TextFile& file, std::string_view name) {
  // O_APPEND as well: once this file has taken a live log's place, what is
  // still written lands behind what the board appends meanwhile.
  const FileFailure failure =
      OpenFile(file, name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, true);
  if (!failure.failed()) file.mode_ = TextFile::Mode::kWriting;
  return failure;
}

FileFailure FileLayer::OpenForAppending(TextFile& file, std::string_view name) {
  if (const FileFailure failure =
          OpenFile(file, name, O_RDWR | O_CREAT | O_APPEND, true);
      failure.failed()) {
    return failure;
  }
  if (const FileFailure failure = CutAtEndOfFileMark(file); failure.failed()) {
    syscalls_.Close(file.descriptor_);
    file.Forget();
    return failure;
  }
  file.mode_ = TextFile::Mode::kWriting;
  return {};
}

FileFailure FileLayer::OpenFile(TextFile& file, std::string_view name,
                                int flags, bool for_writing) {
  if (file.is_open()) {
    if (const FileFailure failure = CloseTextFile(file); failure.failed()) {
      return failure;
    }
  }
  file.name_.assign(name.substr(0, kMaxNameLength));
  // Before the file is opened, so that memory running out creates no file
  // and leaves no descriptor open.
  if (!for_writing) {
    file.reader_.Reserve(buffer_size_);
  } else {
    file.writer_.Reserve(buffer_size_);
  }
  const mode_t mode = (flags & O_EXCL) != 0 ? kCreateMode : kAppendCreateMode;
  const int descriptor =
      syscalls_.Open(file.name_.c_str(), flags | kOpenFlags, mode);
  if (descriptor < 0) {
    // With O_NOFOLLOW the open's ELOOP means the name is a link.
    if (errno == ELOOP) return {FileFinding::kSymbolicLink, ELOOP};
    return FileFailure::FromErrno();
  }
  struct stat status;
  if (const FileFailure refused =
          CheckOpenedFile(syscalls_, descriptor, for_writing, status);
      refused.failed()) {
    syscalls_.Close(descriptor);
    return refused;
  }
  file.device_ = status.st_dev;
  file.inode_ = status.st_ino;
  file.Forget();
  file.reader_.Start(syscalls_, descriptor);
  if (for_writing) file.writer_.Start(syscalls_, descriptor);
  file.descriptor_ = descriptor;
  file.syscalls_ = &syscalls_;
  return {};
}

FileFailure FileLayer::CutAtEndOfFileMark(TextFile& file) {
  const int fd = file.descriptor_;
  const off_t size = syscalls_.Lseek(fd, 0, SEEK_END);
  const off_t tail_start = std::max<off_t>(0, size - kAppendTailSize);
  if (size < 0 || syscalls_.Lseek(fd, tail_start, SEEK_SET) < 0) {
    return FileFailure::FromErrno();
  }
  char* const tail = file.writer_.scratch();
  std::size_t got = 0;
  const auto wanted = static_cast<std::size_t>(size - tail_start);
  while (got < wanted) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return syscalls_.Read(fd, tail + got, wanted - got); });
    if (n < 0) return FileFailure::FromErrno();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Only marks that nothing but further marks follows end a file; one with
  // text behind it is a character of that text, which stays.
  std::size_t marks = 0;
  while (marks < got && tail[got - 1 - marks] == kEndOfFileMark) ++marks;
  if (marks == 0) return {};
  const off_t cut = tail_start + static_cast<off_t>(got - marks);
  if (syscalls_.Ftruncate(fd, cut) != 0) return FileFailure::FromErrno();
  return {};
}

LineRead FileLayer::NextLine(TextFile& file, Line& line) {
  if (file.mode_ != TextFile::Mode::kReading) return LineRead::kMore;
  return file.reader_.NextLine(line);
}

FileResult<bool> FileLayer::ReadMore(TextFile& file, std::size_t at_most) {
  if (file.mode_ != TextFile::Mode::kReading) {
    return {false, {FileFinding::kNotOpen}};
  }
  return file.reader_.ReadMore(at_most);
}

std::uint64_t FileLayer::ReadSoFar(const TextFile& file) const {
  return file.reader_.ReadSoFar();
}

FileFailure FileLayer::ReadFromStart(TextFile& file) {
  if (file.mode_ != TextFile::Mode::kReading) return {FileFinding::kNotOpen};
  return file.reader_.ReadFromStart();
}

Stretch FileLayer::WholeLines(TextFile& file) {
  if (file.mode_ != TextFile::Mode::kReading) return {};
  return file.reader_.WholeLines();
}

void FileLayer::ConsumeStretch(TextFile& file, const Stretch& stretch) {
  file.reader_.ConsumeStretch(stretch);
}

bool FileLayer::UnfinishedLine(TextFile& file, Line& line) {
  if (file.mode_ != TextFile::Mode::kReading) return false;
  return file.reader_.UnfinishedLine(line);
}

FileFailure FileLayer::WriteLine(TextFile& file, std::string_view text) {
  if (file.mode_ != TextFile::Mode::kWriting) return {FileFinding::kNotOpen};
  return file.writer_.WriteLine(text);
}

FileFailure FileLayer::WriteBytes(TextFile& file, std::string_view bytes) {
  if (file.mode_ != TextFile::Mode::kWriting) return {FileFinding::kNotOpen};
  return file.writer_.WriteBytes(bytes);
}

FileFailure FileLayer::WriteOut(TextFile& file) {
  if (file.mode_ != TextFile::Mode::kWriting) return {FileFinding::kNotOpen};
  return file.writer_.WriteBuffer();
}

FileFailure FileLayer::SyncTextFile(TextFile& file) {
  if (file.mode_ != TextFile::Mode::kWriting) return {FileFinding::kNotOpen};
  return file.writer_.Sync();
}

FileResult<std::uint64_t> FileLayer::FileSize(const TextFile& file) {
  struct stat status;
  if (!file.is_open() || syscalls_.Fstat(file.descriptor_, &status) != 0) {
    return {0, FileFailure::FromErrno()};
  }
  return {static_cast<std::uint64_t>(status.st_size), {}};
}

ssize_t FileLayer::ReadAt(const TextFile& file, std::uint64_t offset,
                          char* into, std::size_t size) {
  if (!file.is_open()) {
    errno = EBADF;
    return -1;
  }
  ssize_t got;
  do {
    got = syscalls_.Pread(file.descriptor_, into, size,
                          static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

std::string FileLayer::UnseenAttributesOf(const TextFile& file) {
  if (!file.is_open()) return FailureReason(FileFailure{FileFinding::kNotOpen});
  return UnseenAttributes(syscalls_, file.descriptor_);
}

bool FileLayer::StatusOf(const TextFile& file, struct stat& status) {
  return file.is_open() && syscalls_.Fstat(file.descriptor_, &status) == 0;
}

FileFailure FileLayer::CloseTextFile(TextFile& file) {
  if (!file.is_open()) return {FileFinding::kNotOpen};
  FileFailure failure;
  if (file.mode_ == TextFile::Mode::kWriting) {
    failure = file.writer_.WriteBuffer();
    if (const FileFailure synced = file.writer_.Fsync(); synced.failed()) {
      failure = synced;
    }
  }
  if (syscalls_.Close(file.descriptor_) != 0)
    failure = FileFailure::FromErrno();
  file.Forget();
  return failure;
}

bool FileLayer::CutBackAndClose(TextFile& file, std::uint64_t size) {
  if (file.mode_ != TextFile::Mode::kWriting) return false;
  const bool cut =
      RetryOnInterrupt([&] {
        return syscalls_.Ftruncate(file.descriptor_, static_cast<off_t>(size));
      }) == 0;
  // Only the cut matters to what the file holds; the sync keeps a power cut
  // from bringing the torn bytes back.
  if (cut) syscalls_.Fsync(file.descriptor_);
  syscalls_.Close(file.descriptor_);
  file.Forget();
  return cut;
}

void FileLayer::DiscardTextFile(TextFile& file) {
  if (!file.is_open()) return;
  const bool named = SameFile(file);
  syscalls_.Close(file.descriptor_);
  file.Forget();
  if (named) syscalls_.Unlink(file.name_.c_str());
}

FileFailure FileLayer::RemoveLeftover(std::string_view name) {
  const std::string path(name.substr(0, kMaxNameLength));
  return RemoveLeftoverFile(syscalls_, path.c_str());
}

bool FileLayer::SameFile(const TextFile& file) {
  if (!file.is_open()) return false;
  struct stat status;
  return syscalls_.Lstat(file.name_.c_str(), &status) == 0 &&
         S_ISREG(status.st_mode) && status.st_dev == file.device_ &&
         status.st_ino == file.inode_;
}

std::optional<OwnershipFailure> FileLayer::CopyOwnership(TextFile& file,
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

FileFailure FileLayer::CopyFileFlags(TextFile& file, const TextFile& from) {
  if (file.mode_ != TextFile::Mode::kWriting || !from.is_open()) {
    return {FileFinding::kNotOpen};
  }
  if (const int error = kestro::CopyFileFlags(syscalls_, from.descriptor_,
                                              file.descriptor_)) {
    return FileFailure::System(error);
  }
  return {};
}

FileFailure FileLayer::ReplaceFile(TextFile& file, TextFile& replaced) {
  if (file.mode_ != TextFile::Mode::kWriting || !replaced.is_open()) {
    return {FileFinding::kNotOpen};
  }
  if (const FileFailure failure = SyncTextFile(file); failure.failed()) {
    return failure;
  }
  if (syscalls_.Rename(file.name_.c_str(), replaced.name_.c_str()) != 0) {
    return FileFailure::FromErrno();
  }
  file.name_ = replaced.name_;
  return {};
}

bool FileLayer::TakeWriteLease(TextFile& file) {
  if (file.mode_ != TextFile::Mode::kWriting) return false;
  // The system tells the holder when another process waits for the file,
  // by default with SIGIO, which would end the run; SIGURG is ignored
  // unless handled. The lease ends soon anyway, without being asked.
  return syscalls_.Fcntl(file.descriptor_, F_SETSIG, SIGURG) == 0 &&
         syscalls_.Fcntl(file.descriptor_, F_SETLEASE, F_WRLCK) == 0;
}

void FileLayer::EndLease(TextFile& file) {
  if (file.mode_ != TextFile::Mode::kWriting) return;
  syscalls_.Fcntl(file.descriptor_, F_SETLEASE, F_UNLCK);
}

FileFailure FileLayer::SyncDirectory() {
  if (syscalls_.SyncCurrentDirectory() != 0) return FileFailure::FromErrno();
  return {};
}

}  // namespace kestro
