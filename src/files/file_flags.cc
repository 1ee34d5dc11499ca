#include "files/file_flags.h"

#include <cerrno>

namespace kestro {
namespace {

// What a file system without file flags, or without one of them, answers.
bool NoSuchFlags(int error) {
  return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EINVAL || error == ENOSYS;
}

// False where the file system has no flags, with `error` 0, or where the
// call failed otherwise, with its errno value.
bool Flags(Syscalls& syscalls, int fd, int& flags, int& error) {
  error = 0;
  if (syscalls.Ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return true;
  if (!NoSuchFlags(errno)) error = errno;
  return false;
}

}  // namespace

int CopyFileFlags(Syscalls& syscalls, int from, int to) {
  int from_flags = 0;
  int to_flags = 0;
  int error;
  if (!Flags(syscalls, from, from_flags, error) ||
      !Flags(syscalls, to, to_flags, error)) {
    return error;
  }
  int flags = (to_flags & ~kKeptFileFlags) | (from_flags & kKeptFileFlags);
  if (flags == to_flags) return 0;
  if (syscalls.Ioctl(to, FS_IOC_SETFLAGS, &flags) == 0) return 0;
  return NoSuchFlags(errno) ? 0 : errno;
}

}  // namespace kestro
