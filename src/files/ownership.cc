/*
 * Passes a file's owner, group and permission bits on to another open file, with or without its
 * extended attributes. Both entry points go through one helper that changes the owner first and
 * the mode last, then reads the status back. That second status, rather than the calls' results
 * alone, decides whether the mode was given; the first step that fails is returned with its
 * reason.
 */
#include "files/ownership.h"

#include <unistd.h>

#include <cerrno>

#include "files/failure_reason.h"
#include "files/file_attributes.h"
#include "files/user_names.h"

namespace kestro {
namespace {

// Set-user-ID, set-group-ID and sticky bits lie outside this mask, so they are neither passed on
// nor compared.
constexpr mode_t kPermissionBits = 0777;

std::string OwnerOf(uid_t uid, gid_t gid) {
  return UserName(uid) + " (group " + GroupName(gid) + ")";
}

bool SameOwner(const struct stat& a, const struct stat& b) {
  return a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

// Only root gives a file away; its owner gives it a group that they are
// in.
std::string RefusedOwnerReason(int code, const struct stat& owner,
                               const struct stat& now) {
  std::string reason = FailureReason(code) + ": it belongs to " +
                       OwnerOf(owner.st_uid, owner.st_gid) +
                       "; run Kestro as root";
  if (owner.st_uid != 0) reason += " or as " + UserName(owner.st_uid);
  // With the user already right, only the group was refused, so the advice names the group that
  // user must be in.
  if (now.st_uid == owner.st_uid) {
    reason += " with group " + GroupName(owner.st_gid);
  }
  return reason;
}

std::string ModeText(mode_t mode) {
  static constexpr char kDigits[] = "01234567";
  std::string text = "mode 0";
  // Takes three bits at a time from the top: 0640 gives 6, 4, 0 and so "mode 0640".
  for (int shift = 6; shift >= 0; shift -= 3) {
    text += kDigits[(mode >> shift) & 7];
  }
  return text;
}

// The attributes come from `from` when there is one.
std::optional<OwnershipFailure> GiveOwnershipOf(Syscalls& syscalls,
                                                const struct stat& owner,
                                                std::optional<int> from,
                                                int to) {
  struct stat now;
  if (syscalls.Fstat(to, &now) != 0) {
    return OwnershipFailure{OwnershipStep::kOwner, FailureReason(errno)};
  }
  if (!SameOwner(now, owner) &&
      syscalls.Fchown(to, owner.st_uid, owner.st_gid) != 0) {
    return OwnershipFailure{OwnershipStep::kOwner,
                            RefusedOwnerReason(errno, owner, now)};
  }
  if (from) {
    if (auto reason = CopyAttributes(syscalls, *from, to)) {
      return OwnershipFailure{OwnershipStep::kAttributes, *reason};
    }
  }
  // The mode comes after the attributes because setting an access control list can change the
  // group permission bits.
  const mode_t mode = owner.st_mode & kPermissionBits;
  // A refusal is only remembered here, since the mode may be right already; errno is saved before
  // Fstat can overwrite it.
  const int mode_error = syscalls.Fchmod(to, mode) == 0 ? 0 : errno;
  if (syscalls.Fstat(to, &now) != 0) {
    return OwnershipFailure{OwnershipStep::kPermissions, FailureReason(errno)};
  }
  // Catches an Fchown that reported success but changed nothing.
  if (!SameOwner(now, owner)) {
    return OwnershipFailure{
        OwnershipStep::kOwner,
        "the file system kept " + OwnerOf(now.st_uid, now.st_gid) +
            " instead of " + OwnerOf(owner.st_uid, owner.st_gid)};
  }
  if ((now.st_mode & kPermissionBits) != mode) {
    return OwnershipFailure{
        OwnershipStep::kPermissions,
        ModeText(mode) + ": " +
            (mode_error != 0 ? FailureReason(mode_error)
                             : "the file system kept " +
                                   ModeText(now.st_mode & kPermissionBits))};
  }
  return std::nullopt;
}

}  // namespace

std::optional<OwnershipFailure> GiveOwnership(Syscalls& syscalls,
                                              const struct stat& owner,
                                              int from, int to) {
  return GiveOwnershipOf(syscalls, owner, from, to);
}

std::optional<OwnershipFailure> GiveOwnerAndMode(Syscalls& syscalls,
                                                 const struct stat& owner,
                                                 int to) {
  // Without a source descriptor the attribute copy is skipped, so kAttributes is never the failing
  // step here.
  return GiveOwnershipOf(syscalls, owner, std::nullopt, to);
}

}  // namespace kestro
