#include "files/archive_rights.h"

#include <cerrno>
#include <string_view>

#include "files/user_names.h"

namespace kestro {
namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr std::size_t kAclRoom = 64 * 1024;

// The access list's bytes, empty when the file has none (or the file
// system keeps none).
std::string AccessAcl(Syscalls& syscalls, int descriptor) {
  std::string acl(kAclRoom, '\0');
  const ssize_t size =
      syscalls.Fgetxattr(descriptor, kAccessAcl, acl.data(), acl.size());
  acl.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return acl;
}

std::string Mode(mode_t mode) {
  std::string text = "0000";
  for (int digit = 0; digit < 4; ++digit) {
    text[3 - digit] = static_cast<char>('0' + ((mode >> (3 * digit)) & 7));
  }
  return text;
}

}  // namespace

std::optional<std::string> NotTheLogsOwn(Syscalls& syscalls,
                                         int file_descriptor,
                                         const struct stat& file,
                                         int log_descriptor,
                                         const struct stat& log) {
  if (file.st_uid != log.st_uid) {
    return "it belongs to " + UserName(file.st_uid) + ", the log to " +
           UserName(log.st_uid);
  }
  // The group's rights go to whoever is in the file's group: the log's
  // group may have what the log gives it, any other group what the log
  // gives everyone.
  const mode_t log_group = file.st_gid == log.st_gid
                               ? (log.st_mode & S_IRWXG)
                               : (log.st_mode & S_IRWXO) << 3;
  const mode_t wider = (file.st_mode & S_IRWXG & ~log_group) |
                       (file.st_mode & S_IRWXO & ~log.st_mode) |
                       (file.st_mode & (S_ISUID | S_ISGID));
  if (wider != 0) {
    return "mode " + Mode(file.st_mode & 07777) + " (group " +
           GroupName(file.st_gid) + ") grants more than the log's " +
           Mode(log.st_mode & 07777) + " (group " + GroupName(log.st_gid) + ")";
  }
  const std::string acl = AccessAcl(syscalls, file_descriptor);
  if (!acl.empty() && acl != AccessAcl(syscalls, log_descriptor)) {
    return "its access control list is not the log's";
  }
  return std::nullopt;
}

}  // namespace kestro
