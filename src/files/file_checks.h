#ifndef KESTRO_FILES_FILE_CHECKS_H_
#define KESTRO_FILES_FILE_CHECKS_H_

#include <sys/stat.h>

#include "files/file_failure.h"
#include "platform/syscalls.h"

namespace kestro {

// A file without its owner-write bit is read-only, for root as well: it
// cannot be appended to or replaced.
inline bool ReadOnly(const struct stat& status) {
  return (status.st_mode & S_IWUSR) == 0;
}

// Whether two looks saw one file: the same device and inode.
inline bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why a freshly opened descriptor is not a usable file, or no failure: it
// must be a regular file, and one to be written must be writable by its
// owner and have one name. A usable one has O_NONBLOCK cleared and its
// status in `status`.
FileFailure CheckOpenedFile(Syscalls& syscalls, int descriptor,
                            bool for_writing, struct stat& status);

// Removes what is left under `path` from an interrupted run: a plain
// regular file with one name that its owner may write. Nothing there is
// fine; anything else stays and fails with kLeftoverInTheWay.
FileFailure RemoveLeftoverFile(Syscalls& syscalls, const char* path);

}  // namespace kestro

#endif  // KESTRO_FILES_FILE_CHECKS_H_
