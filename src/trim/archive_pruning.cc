/*
 * Goes through a log's archive files by month number and unlinks, or in a dry run only lists,
 * those older than the kept months. PruneArchives opens and lists the directory, then hands each
 * old name to a Pruning object, which sorts it into removed, kept with a reason, or a failure. A
 * file has to pass a check by name, a check of what was opened and a look at its first gzip member
 * before it is unlinked. One file's failure does not stop the others, and only the first failure
 * is reported.
 */
#include "trim/archive_pruning.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "files/archive_walk.h"
#include "files/failure_reason.h"
#include "files/file_checks.h"
#include "files/user_names.h"
#include "trim/archive_files.h"
#include "trim/internal/owners_rights.h"
#include "trim/log_archive.h"

namespace kestro {
namespace {

// Why the file that `status` describes is not the program's own by what it
// is, or "".
std::string NotOwnFile(const struct stat& status,
                       const PruningRequest& request) {
  if (S_ISLNK(status.st_mode)) return "a symbolic link";
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  // Unlinking one of several hard links would leave the data under the others, so such a file
  // stays, listed for example as "NAME (2 names)".
  if (status.st_nlink != 1) return std::to_string(status.st_nlink) + " names";
  if (status.st_uid != request.log.st_uid) {
    return "it belongs to " + UserName(status.st_uid) + ", the log to " +
           UserName(request.log.st_uid);
  }
  return "";
}

// Why the file open as `descriptor` holds no archive of the log, or "".
std::string NotOwnArchive(Syscalls& syscalls, int descriptor,
                          const struct stat& status,
                          const PruningRequest& request) {
  const ArchiveWalk walk = WalkArchive(
      syscalls, descriptor, static_cast<std::uint64_t>(status.st_size));
  if (walk.runs.empty()) return "no gzip member of the log";
  const ArchiveRun& first = walk.runs.front();
  // Only the first run is compared; later runs of another log do not keep the file. The board is
  // tested for presence before it is dereferenced.
  if (first.log_name != request.log_name || !first.board ||
      *first.board != request.board) {
    return "its first member is not one of the log's archive";
  }
  return "";
}

// Serves one pass over one directory. It borrows the request and the directory descriptor, so both
// must outlive it, and the caller closes the descriptor.
class Pruning {
 public:
  Pruning(Syscalls& syscalls, const PruningRequest& request, int directory,
          bool remove)
      : syscalls_(syscalls),
        request_(request),
        directory_(directory),
        remove_(remove) {}

  // Looked at by name first, so that a file of another is never opened.
  void Prune(const std::string& name) {
    struct stat named;
    if (syscalls_.Fstatat(directory_, name.c_str(), &named,
                          AT_SYMLINK_NOFOLLOW) != 0) {
      // A name gone since the listing needs no pruning, so it counts as neither kept nor failed.
      if (errno != ENOENT) Fail(name, FailureReason(errno));
      return;
    }
    if (const std::string why = NotOwnFile(named, request_); !why.empty()) {
      Keep(name, why);
      return;
    }
    // The name may have changed hands since the look above: O_NOFOLLOW refuses a link put there,
    // and O_NONBLOCK keeps a FIFO from hanging the open.
    const int descriptor =
        syscalls_.Openat(directory_, name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (descriptor < 0) {
      Fail(name, FailureReason(errno));
      return;
    }
    struct stat status;
    if (syscalls_.Fstat(descriptor, &status) != 0) {
      Fail(name, FailureReason(errno));
    } else if (!SameInode(status, named)) {
      Keep(name, "replaced while it was looked at");
    } else if (const std::string why =
                   NotOwnArchive(syscalls_, descriptor, status, request_);
               !why.empty()) {
      Keep(name, why);
    } else if (!remove_) {
      result_.removed.push_back(name);
    } else {
      // The descriptor stays open across this call, so the inode cannot be freed and its number
      // reused, which would let another file pass Remove's comparison.
      Remove(name, status);
    }
    syscalls_.Close(descriptor);
  }

  // Call once, after the last Prune, as it moves the result out. The directory is synced only if
  // something was unlinked, and a sync error does not displace an earlier failure.
  ArchivePruning Finish() {
    if (remove_ && !result_.removed.empty() &&
        syscalls_.Fsync(directory_) != 0 && result_.failure.empty()) {
      result_.failure =
          request_.archive_directory + ": " + FailureReason(errno);
    }
    return std::move(result_);
  }

 private:
  // By its name, while the name still holds the file that was looked at.
  void Remove(const std::string& name, const struct stat& looked_at) {
    struct stat named;
    if (syscalls_.Fstatat(directory_, name.c_str(), &named,
                          AT_SYMLINK_NOFOLLOW) != 0) {
      Fail(name, FailureReason(errno));
    } else if (!SameInode(named, looked_at)) {
      Keep(name, "replaced while it was looked at");
    } else if (syscalls_.Unlinkat(directory_, name.c_str(), 0) != 0) {
      Fail(name, FailureReason(errno));
    } else {
      result_.removed.push_back(name);
    }
  }

  void Keep(const std::string& name, const std::string& why) {
    result_.kept.push_back(name + " (" + why + ")");
  }

  void Fail(const std::string& name, const std::string& why) {
    if (result_.failure.empty()) {
      result_.failure =
          ArchivePath(request_.archive_directory, name) + ": " + why;
    }
  }

  Syscalls& syscalls_;
  const PruningRequest& request_;
  const int directory_;
  const bool remove_;
  ArchivePruning result_;
};

ArchivePruning Failed(std::string why) {
  ArchivePruning pruning;
  pruning.failure = std::move(why);
  return pruning;
}

}  // namespace

ArchivePruning PruneArchives(Syscalls& syscalls, const PruningRequest& request,
                             bool remove) {
  const OwnersRights rights(syscalls, request.log);
  int directory = -1;
  if (const auto failure =
          CheckArchiveDirectory(syscalls, request.archive_directory,
                                request.log.st_uid, &directory)) {
    return Failed(failure->reason);
  }
  const std::optional<std::vector<std::string>> names =
      DirectoryNames(syscalls, directory);
  if (!names) {
    // Saved first because Close may overwrite errno.
    const int error = errno;
    syscalls.Close(directory);
    return Failed(request.archive_directory + ": " + FailureReason(error));
  }
  Pruning pruning(syscalls, request, directory, remove);
  // The run's own month counts as one of those kept: with this_month 100 and keep_months 3 this is
  // 98, so 97 is pruned and 98 stays. A keep_months of 0 would give 101 and prune the current
  // month too.
  const int oldest_kept = request.this_month - request.keep_months + 1;
  for (const ArchiveFile& file : ArchiveFilesAmong(request.log_name, *names)) {
    if (file.MonthNumber() < oldest_kept) pruning.Prune(file.name);
  }
  // Must come before the Close below, since it syncs through the same descriptor.
  ArchivePruning result = pruning.Finish();
  result.removing = remove;
  syscalls.Close(directory);
  return result;
}

}  // namespace kestro
