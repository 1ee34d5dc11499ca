#include "files/file_checks.h"

#include <fcntl.h>

#include <cerrno>

namespace kestro {

FileFailure CheckOpenedFile(Syscalls& syscalls, int descriptor,
                            bool for_writing, struct stat& status) {
  if (syscalls.Fstat(descriptor, &status) != 0) {
    return FileFailure::System(errno);
  }
  if (!S_ISREG(status.st_mode)) return {FileFinding::kNotRegular};
  if (for_writing && ReadOnly(status)) return {FileFinding::kReadOnly};
  // Writing through a second name would change a file elsewhere.
  if (for_writing && status.st_nlink != 1) return {FileFinding::kSecondName};
  const int flags = syscalls.Fcntl(descriptor, F_GETFL, 0);
  if (flags < 0 ||
      syscalls.Fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return FileFailure::System(errno);
  }
  return {};
}

FileFailure RemoveLeftoverFile(Syscalls& syscalls, const char* path) {
  struct stat status;
  if (syscalls.Lstat(path, &status) != 0) {
    if (errno == ENOENT) return {};
    return FileFailure::System(errno != 0 ? errno : EIO);
  }
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || ReadOnly(status)) {
    return {FileFinding::kLeftoverInTheWay};
  }
  if (syscalls.Unlink(path) != 0) {
    return FileFailure::System(errno != 0 ? errno : EIO);
  }
  return {};
}

}  // namespace kestro
