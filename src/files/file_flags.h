#ifndef KESTRO_FILES_FILE_FLAGS_H_
#define KESTRO_FILES_FILE_FLAGS_H_

#include <linux/fs.h>

#include "platform/syscalls.h"

namespace kestro {

// The file flags (chattr) that a file's replacement keeps: No-CoW (C),
// no-dump (d) and no-atime (A). They say how the file is stored, backed up
// and read, never who may use it; a new file can take them while it is
// empty, and Btrfs takes No-CoW only then.
inline constexpr int kKeptFileFlags =
    FS_NOCOW_FL | FS_NODUMP_FL | FS_NOATIME_FL;

// Gives the empty file open as `to` the kept flags as the file open as
// `from` has them: those it has, and not those it lacks (such as No-CoW
// that a directory marked +C gives every new file). Where the file system
// has no such flags there is nothing to give, which is no failure.
//
// 0, or the errno value of the call that failed.
int CopyFileFlags(Syscalls& syscalls, int from, int to);

}  // namespace kestro

#endif  // KESTRO_FILES_FILE_FLAGS_H_
