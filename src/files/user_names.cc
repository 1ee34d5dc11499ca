#include "files/user_names.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <vector>

namespace kestro {
namespace {

// Room for one entry of the user or group database; a larger one is asked
// for again with this much more.
constexpr std::size_t kEntryRoom = 4096;

}  // namespace

std::string UserName(uid_t uid) {
  std::vector<char> room(kEntryRoom);
  struct passwd entry;
  struct passwd* found = nullptr;
  while (getpwuid_r(uid, &entry, room.data(), room.size(), &found) == ERANGE) {
    room.resize(room.size() + kEntryRoom);
  }
  if (found != nullptr) return found->pw_name;
  return "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> room(kEntryRoom);
  struct group entry;
  struct group* found = nullptr;
  while (getgrgid_r(gid, &entry, room.data(), room.size(), &found) == ERANGE) {
    room.resize(room.size() + kEntryRoom);
  }
  if (found != nullptr) return found->gr_name;
  return "group " + std::to_string(gid);
}

}  // namespace kestro
