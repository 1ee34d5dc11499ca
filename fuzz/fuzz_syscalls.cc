#include "fuzz/fuzz_syscalls.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fuzz/reference_lines.h"

namespace kestro::fuzz {

ReadHostility HostilityFrom(std::size_t chunk, std::size_t fail_word,
                            std::string_view content) {
  ReadHostility hostility{chunk, std::nullopt};
  if (fail_word > 0 && fail_word - 1 < content.size()) {
    hostility.fail_at = static_cast<off_t>(fail_word - 1);
  }
  return hostility;
}

std::string_view ReadablePart(const ReadHostility& hostility,
                              std::string_view content) {
  if (!hostility.fail_at) return content;
  return content.substr(0, static_cast<std::size_t>(*hostility.fail_at));
}

bool ReadMustFail(const ReadHostility& hostility, std::string_view content) {
  return hostility.fail_at &&
         ReadablePart(hostility, content).find(kReferenceEndMark) ==
             std::string_view::npos;
}

int FuzzSyscalls::Open(const char* path, int flags, mode_t mode) {
  const int fd = real_.Open(path, flags, mode);
  if (fd >= 0 && path == watched_path_) watched_fd_ = fd;
  return fd;
}

ssize_t FuzzSyscalls::Read(int fd, void* buffer, std::size_t count) {
  if (fd != watched_fd_) return real_.Read(fd, buffer, count);
  if (read_failed_) {
    ++reads_after_failure_;
    errno = EIO;
    return -1;
  }
  if (hostility_.fail_at) {
    const off_t offset = real_.Lseek(fd, 0, SEEK_CUR);
    if (offset >= *hostility_.fail_at) {
      read_failed_ = true;
      errno = EIO;
      return -1;
    }
    count =
        std::min(count, static_cast<std::size_t>(*hostility_.fail_at - offset));
  }
  if (hostility_.chunk > 0) count = std::min(count, hostility_.chunk);
  return real_.Read(fd, buffer, count);
}

ssize_t FuzzSyscalls::Write(int fd, const void* buffer, std::size_t count) {
  return real_.Write(fd, buffer, count);
}

off_t FuzzSyscalls::Lseek(int fd, off_t offset, int whence) {
  return real_.Lseek(fd, offset, whence);
}

int FuzzSyscalls::Ftruncate(int fd, off_t length) {
  return real_.Ftruncate(fd, length);
}

int FuzzSyscalls::Fstat(int fd, struct stat* status) {
  return real_.Fstat(fd, status);
}

int FuzzSyscalls::Stat(const char* path, struct stat* status) {
  return real_.Stat(path, status);
}

int FuzzSyscalls::Fsync(int fd) { return real_.Fsync(fd); }

int FuzzSyscalls::Close(int fd) {
  if (fd == watched_fd_) watched_fd_ = -1;
  return real_.Close(fd);
}

int FuzzSyscalls::Unlink(const char* path) { return real_.Unlink(path); }

int FuzzSyscalls::RenameNoReplace(const char* from, const char* to) {
  return real_.RenameNoReplace(from, to);
}

int FuzzSyscalls::Link(const char* from, const char* to) {
  return real_.Link(from, to);
}

int FuzzSyscalls::Fcntl(int fd, int command, int argument) {
  return real_.Fcntl(fd, command, argument);
}

int FuzzSyscalls::SyncCurrentDirectory() {
  return real_.SyncCurrentDirectory();
}

}  // namespace kestro::fuzz
