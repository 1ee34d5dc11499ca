#ifndef KESTRO_FILES_TRUSTED_DIRECTORY_H_
#define KESTRO_FILES_TRUSTED_DIRECTORY_H_

#include <sys/types.h>

#include <string>

#include "platform/syscalls.h"

namespace kestro {

// A directory opened by a path that a root run may follow, or why not.
struct TrustedDirectory {
  int descriptor = -1;
  // errno of the call that failed, or 0.
  int error = 0;
  // A symbolic link on the way that neither root nor the trusted user owns:
  // its path and its owner's number.
  std::string link;
  uid_t link_owner = 0;
};

// Opens `path` as a directory (read-only, for fsync), following a symbolic
// link only where root or `trusted` owns it. Another user who may write a
// directory on the way could plant a link there to any place root may
// write; the links of the people the run acts for are theirs to set.
// Each part of the path is opened without following a link and looked at
// before it is followed, so a link swapped in between is never taken.
TrustedDirectory OpenTrustedDirectory(Syscalls& syscalls,
                                      const std::string& path, uid_t trusted);

}  // namespace kestro

#endif  // KESTRO_FILES_TRUSTED_DIRECTORY_H_
