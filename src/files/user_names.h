#ifndef KESTRO_FILES_USER_NAMES_H_
#define KESTRO_FILES_USER_NAMES_H_

#include <sys/types.h>

#include <string>

namespace kestro {

// A user's name, or "user 1001" when the system has none for the number.
std::string UserName(uid_t uid);
// A group's name, or "group 1001".
std::string GroupName(gid_t gid);

}  // namespace kestro

#endif  // KESTRO_FILES_USER_NAMES_H_
