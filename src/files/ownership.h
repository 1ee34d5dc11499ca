#ifndef KESTRO_FILES_OWNERSHIP_H_
#define KESTRO_FILES_OWNERSHIP_H_

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/syscalls.h"

namespace kestro {

// The part of a file's ownership that the file taking its place could not
// be given.
enum class OwnershipStep {
  // The file is read-only, so it is not to be replaced at all.
  kReadOnly,
  // Its owner or its group.
  kOwner,
  // Its extended attributes, the access control list among them.
  kAttributes,
  // Its permission bits.
  kPermissions,
};

struct OwnershipFailure {
  OwnershipStep step;
  // In words, for the person who runs the program.
  std::string reason;
};

// Gives the file open as `to` the owner and group in `owner` (the status of
// the file open as `from`), then that file's
// extended attributes, then its permission bits, and checks that `to` has
// them: a file system without owners or modes may refuse the calls while
// the new file already has what it needs, or accept them and keep nothing.
// What could not be given, or nothing.
std::optional<OwnershipFailure> GiveOwnership(Syscalls& syscalls,
                                              const struct stat& owner,
                                              int from, int to);
// The same without the extended attributes: the owner, the group and the
// permission bits in `owner`.
std::optional<OwnershipFailure> GiveOwnerAndMode(Syscalls& syscalls,
                                                 const struct stat& owner,
                                                 int to);

}  // namespace kestro

#endif  // KESTRO_FILES_OWNERSHIP_H_
