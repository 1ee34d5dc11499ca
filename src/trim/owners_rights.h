#ifndef KESTRO_TRIM_OWNERS_RIGHTS_H_
#define KESTRO_TRIM_OWNERS_RIGHTS_H_

#include <sys/stat.h>

#include "platform/syscalls.h"

namespace kestro {

// As root, the file calls in its life have the rights of the log's owner,
// so that no link or directory of another user makes the run create,
// read, write or remove a file where the owner could not.
class OwnersRights {
 public:
  OwnersRights(Syscalls& syscalls, const struct stat& log);
  ~OwnersRights();
  OwnersRights(const OwnersRights&) = delete;
  OwnersRights& operator=(const OwnersRights&) = delete;

 private:
  Syscalls& syscalls_;
  const bool acting_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_OWNERS_RIGHTS_H_
