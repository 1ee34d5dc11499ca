/*
 * Derives a read-failure plan from fuzz settings, predicts what a reader can still get under it,
 * and carries it out in the system calls. Open notes the descriptor of the watched path, Read
 * shortens or fails reads on that descriptor, and Close forgets it. Once a read has failed, the
 * failure lasts for the object's lifetime, even across a reopen.
 */
#include "fuzz/fuzz_syscalls.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

bool ReadMustFail(const ReadHostility& hostility, std::string_view) {
  // An end-of-file mark ends a file only when nothing else follows it, so a
  // reader must always read on to the end, and into the failure.
  return hostility.fail_at.has_value();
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
    // Stops this read at the failing offset, so the next one fails: with fail_at 10 and offset 6,
    // a request for 100 bytes becomes 4.
    count =
        std::min(count, static_cast<std::size_t>(*hostility_.fail_at - offset));
  }
  if (hostility_.chunk > 0) count = std::min(count, hostility_.chunk);
  return real_.Read(fd, buffer, count);
}

int FuzzSyscalls::Close(int fd) {
  // The system may give the same number to another file, whose reads must stay untouched.
  if (fd == watched_fd_) watched_fd_ = -1;
  return real_.Close(fd);
}

}  // namespace kestro::fuzz
