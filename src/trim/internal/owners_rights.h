#ifndef KESTRO_TRIM_INTERNAL_OWNERS_RIGHTS_H_
#define KESTRO_TRIM_INTERNAL_OWNERS_RIGHTS_H_

#include <sys/stat.h>
#include <unistd.h>

#include "platform/syscalls.h"

namespace kestro {

// As root, the file calls in an archive's life have the rights of the
// log's owner, so that no link or directory of another user makes the run
// create, read or write a file where the owner could not.
class OwnersRights {
 public:
  OwnersRights(Syscalls& syscalls, const struct stat& log)
      : syscalls_(syscalls), acting_(::geteuid() == 0 && log.st_uid != 0) {
    if (acting_) syscalls_.SetFileUser(log.st_uid, log.st_gid);
  }
  ~OwnersRights() {
    if (acting_) syscalls_.SetFileUser(0, ::getegid());
  }
  OwnersRights(const OwnersRights&) = delete;
  OwnersRights& operator=(const OwnersRights&) = delete;

 private:
  Syscalls& syscalls_;
  const bool acting_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_INTERNAL_OWNERS_RIGHTS_H_
