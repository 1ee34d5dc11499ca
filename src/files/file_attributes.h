#ifndef KESTRO_FILES_FILE_ATTRIBUTES_H_
#define KESTRO_FILES_FILE_ATTRIBUTES_H_

#include <optional>
#include <string>

#include "platform/syscalls.h"

namespace kestro {

// Gives the file open as `to` the extended attributes of the file open as
// `from`, the POSIX access control list among them, as `cp -a` does: every
// attribute `from` has, with its value, and none that `from` lacks (such as
// an access list inherited from the directory). Attributes that the
// system's attribute policy (/etc/xattr.conf) says never to copy, such as
// one only the kernel writes, are left as they are. A file system without
// attributes on `from` has none to give.
//
// Why an attribute could not be given, naming it; nothing when all were.
// Attributes given before the failure stay on `to`.
std::optional<std::string> CopyAttributes(Syscalls& syscalls, int from, int to);

// What of the attributes of the file open as `fd` this process cannot see,
// and so cannot copy: the trusted.* names, which the system hides even
// from the list of names unless the process holds CAP_SYS_ADMIN ("trusted.*
// attributes (only root can see them)"), or the whole list when it cannot
// be read. Empty when it sees them all, and on a file system without
// attributes.
std::string UnseenAttributes(Syscalls& syscalls, int fd);

}  // namespace kestro

#endif  // KESTRO_FILES_FILE_ATTRIBUTES_H_
