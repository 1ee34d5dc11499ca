/*
 * Lends file calls the log owner's user and group when root works on another user's log, and
 * otherwise does nothing.
 */
#include "trim/owners_rights.h"

#include <unistd.h>

namespace kestro {

OwnersRights::OwnersRights(Syscalls& syscalls, const struct stat& log)
    : syscalls_(syscalls), acting_(::geteuid() == 0 && log.st_uid != 0) {
  if (acting_) syscalls_.SetFileUser(log.st_uid, log.st_gid);
}

OwnersRights::~OwnersRights() {
  if (acting_) syscalls_.SetFileUser(0, ::getegid());
}

}  // namespace kestro
