#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/archive_rights.h"
#include "files/archive_walk.h"
#include "files/failure_reason.h"
#include "files/file_checks.h"
#include "files/ownership.h"
#include "files/syscalls.h"
#include "files/trusted_directory.h"
#include "files/user_names.h"
#include "trim/internal/archive_failure.h"
#include "trim/internal/owners_rights.h"
#include "trim/log_archive.h"

namespace kestro {

std::optional<ArchiveFailure> CheckArchiveDirectory(
    Syscalls& syscalls, const std::string& directory, uid_t owner,
    int* descriptor) {
  const TrustedDirectory opened =
      OpenTrustedDirectory(syscalls, directory, owner);
  if (!opened.link.empty()) {
    return ArchiveFailure{directory + ": the link " + opened.link +
                          " belongs to " + UserName(opened.link_owner) +
                          ", who does not own the log"};
  }
  if (opened.error == ENOTDIR) {
    return ArchiveFailure{directory + ": not a directory"};
  }
  if (opened.error != 0) return SystemFailure(directory, opened.error);
  if (descriptor != nullptr) {
    *descriptor = opened.descriptor;
  } else {
    syscalls.Close(opened.descriptor);
  }
  return std::nullopt;
}

std::optional<ArchiveFailure> LogArchive::Open(
    const std::function<void(const ArchiveRestore&)>& opened) {
  auto failure = OpenChecked(opened);
  // A file refused is left exactly as it was found; one made for this run
  // goes again.
  if (failure && descriptor_ >= 0) {
    RemoveIfNew();
    syscalls_.Close(descriptor_);
    descriptor_ = -1;
  }
  return failure;
}

std::optional<ArchiveFailure> LogArchive::OpenChecked(
    const std::function<void(const ArchiveRestore&)>& opened) {
  if (!files_.StatusOf(old_log_, log_)) {
    return SystemFailure(old_log_.name(), errno);
  }
  // The lines of a log with a second name could reach an archive that its
  // owner never chose; only the owner's own run decides that.
  if (log_.st_nlink > 1 && ::geteuid() != log_.st_uid) {
    return ArchiveFailure{
        std::string(old_log_.name()) + ": " + std::to_string(log_.st_nlink) +
            " names; only a run as " + UserName(log_.st_uid) + " archives it",
        StopStep::kLogHasAnotherName};
  }
  {
    const OwnersRights rights(syscalls_, log_);
    if (auto failure = CheckArchiveDirectory(syscalls_, directory_, log_.st_uid,
                                             &directory_descriptor_)) {
      return failure;
    }
    if (auto failure = OpenFile(opened)) return failure;
  }
  if (syscalls_.Flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return ArchiveFailure{path_ + ": another run is writing to it"};
    }
    return SystemFailure(path_, errno);
  }
  GzipTail tail;
  if (auto failure = CheckTail(tail)) return failure;
  if (created_ && opened) opened(Restore());
  if (auto failure = DropInterruptedAppend(tail)) return failure;
  if (created_) {
    if (auto failure = GiveLogOwnership()) return failure;
  }
  StartMembers();
  return std::nullopt;
}

ArchiveRestore LogArchive::Restore() const {
  return ArchiveRestore{descriptor_, directory_descriptor_, file_name_,
                        created_,    &own_.cut_to(),        &own_.end()};
}

// What the archive holds: whole members of this log alone, perhaps with
// what an interrupted append left behind them. An empty one, or one with
// nothing but a cut-off member, that root or the log's owner made is what
// a run stopped between making it and its first member left: it is taken
// over as new.
std::optional<ArchiveFailure> LogArchive::CheckTail(GzipTail& tail) {
  struct stat status;
  if (syscalls_.Fstat(descriptor_, &status) != 0) {
    return SystemFailure(path_, errno);
  }
  size_before_ = static_cast<std::uint64_t>(status.st_size);
  if (size_before_ > 0) {
    const ArchiveWalk walk =
        WalkArchive(syscalls_, descriptor_, size_before_, &record_);
    if (walk.failure.failed()) return Failed(walk.failure);
    tail = walk.tail;
  }
  if (created_) return std::nullopt;
  const bool holds_nothing =
      size_before_ == 0 ||
      (tail.kind == GzipTail::Kind::kCutShort && tail.whole_end == 0);
  if (holds_nothing && (status.st_uid == 0 || status.st_uid == log_.st_uid)) {
    created_ = true;
    return std::nullopt;
  }
  if (const auto refused =
          NotTheLogsOwn(syscalls_, descriptor_, status,
                        old_log_.watched().read_descriptor, log_)) {
    return ArchiveFailure{path_ + ": " + *refused, StopStep::kArchiveNotOwn};
  }
  if (!tail.other_record.empty()) {
    return ArchiveFailure{
        path_ + ": it holds the lines of " + tail.other_record,
        StopStep::kArchiveNotOwn};
  }
  return std::nullopt;
}

// A member that a killed run or a power cut left cut short at the end
// would hide from zcat every member appended behind it: it goes, and with
// it nothing the log does not still hold (the log is replaced only once the
// archive is durable). Bytes that are no gzip member at all are another
// program's, and refuse the archive.
std::optional<ArchiveFailure> LogArchive::DropInterruptedAppend(
    const GzipTail& tail) {
  if (size_before_ == 0) return std::nullopt;
  switch (tail.kind) {
    case GzipTail::Kind::kWhole:
      return std::nullopt;
    case GzipTail::Kind::kForeign:
      return ArchiveFailure{path_ + ": bytes that are no gzip member follow " +
                            std::to_string(tail.whole_end)};
    case GzipTail::Kind::kCutShort:
      break;
  }
  if (syscalls_.Ftruncate(descriptor_, static_cast<off_t>(tail.whole_end)) !=
      0) {
    return SystemFailure(path_, errno);
  }
  size_before_ = tail.whole_end;
  return std::nullopt;
}

int LogArchive::OpenByName(int flags) {
  return syscalls_.Openat(directory_descriptor_, file_name_.c_str(), flags,
                          S_IRUSR | S_IWUSR);
}

// An existing archive is appended to; a missing one is made. Signals wait
// until `opened` knows what an interrupt must undo.
std::optional<ArchiveFailure> LogArchive::OpenFile(
    const std::function<void(const ArchiveRestore&)>& opened) {
  // Read too, to find where its last whole member ends; appending, so that
  // another program's appends are never written over.
  constexpr int kFlags =
      O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  {
    const SignalHold hold(syscalls_);
    descriptor_ = OpenByName(kFlags);
    if (descriptor_ < 0 && errno == EACCES && RemoveRootsLeftover()) {
      errno = ENOENT;
    }
    if (descriptor_ < 0 && errno == ENOENT) {
      descriptor_ = OpenByName(kFlags | O_CREAT | O_EXCL);
      created_ = descriptor_ >= 0;
    }
    if (descriptor_ >= 0 && opened) opened(Restore());
  }
  if (descriptor_ < 0) {
    if (errno == ELOOP) return ArchiveFailure{path_ + " is a symbolic link"};
    return SystemFailure(path_, errno);
  }
  struct stat status;
  if (const FileFailure failure =
          CheckOpenedFile(syscalls_, descriptor_, true, status);
      failure.failed()) {
    created_ = false;
    return Failed(failure);
  }
  return std::nullopt;
}

// With the log's owner's rights, a run cannot open the empty archive that
// a root run stopped before giving it away; being empty, it may go.
bool LogArchive::RemoveRootsLeftover() {
  struct stat status;
  const bool leftover =
      log_.st_uid != 0 &&
      syscalls_.Fstatat(directory_descriptor_, file_name_.c_str(), &status,
                        AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(status.st_mode) && status.st_size == 0 && status.st_nlink == 1 &&
      status.st_uid == 0;
  if (leftover &&
      syscalls_.Unlinkat(directory_descriptor_, file_name_.c_str(), 0) == 0) {
    return true;
  }
  errno = EACCES;
  return false;
}

std::optional<ArchiveFailure> LogArchive::Failed(const FileFailure& failure) {
  switch (failure.finding) {
    case FileFinding::kNotRegular:
      return ArchiveFailure{path_ + ": not a regular file"};
    case FileFinding::kReadOnly:
      return ArchiveFailure{path_ + ": read-only"};
    default:
      return ArchiveFailure{path_ + ": " + FailureReason(failure)};
  }
}

std::optional<ArchiveFailure> LogArchive::GiveLogOwnership() {
  if (auto refused = GiveOwnerAndMode(syscalls_, log_, descriptor_)) {
    return ArchiveFailure{path_ + ": " + refused->reason};
  }
  return std::nullopt;
}

}  // namespace kestro
