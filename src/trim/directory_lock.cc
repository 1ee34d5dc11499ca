#include "trim/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "files/failure_reason.h"
#include "files/file_checks.h"
#include "trim/holder_wait.h"
#include "trim/stop.h"
#include "trim/stop_messages.h"

namespace kestro {
namespace {

// How many times one try looks again when the lock file changed under it
// (another run made, replaced or removed it meanwhile) before it counts as
// busy and the wait's next retry tries again.
constexpr int kLooksATry = 4;

// Opened only to be locked: no link is followed, and a FIFO or device
// planted under the name neither blocks nor acts.
constexpr int kLockOpenFlags =
    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The same file, not changed since: a file made since under the same
// inode number (another run's new lock file, once the planted one it
// removed was freed) has a later change time.
bool Unchanged(const struct stat& a, const struct stat& b) {
  return SameInode(a, b) && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A lock file of a trusted owner that is no other file's name.
bool Plain(const struct stat& status, const LockOwners& owners) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1 &&
         owners.Trusts(status.st_uid);
}

// One that nobody but its owner (and root) can open.
bool Private(const struct stat& status) { return (status.st_mode & 077) == 0; }

}  // namespace

bool LockOwners::Trusts(uid_t owner) const {
  return owner == 0 || owner == running_user || owner == directory_owner ||
         std::find(log_owners.begin(), log_owners.end(), owner) !=
             log_owners.end();
}

uid_t LockOwners::NewFileOwner() const {
  const bool one_log_owner =
      !log_owners.empty() &&
      std::all_of(log_owners.begin(), log_owners.end(),
                  [&](uid_t owner) { return owner == log_owners.front(); });
  return one_log_owner ? log_owners.front() : directory_owner;
}

LockOwners FindLockOwners(Syscalls& syscalls,
                          const std::vector<std::string>& logs) {
  LockOwners owners;
  owners.running_user = geteuid();
  struct stat status;
  owners.directory_owner =
      syscalls.Stat(".", &status) == 0 ? status.st_uid : owners.running_user;
  for (const std::string& log : logs) {
    if (syscalls.Lstat(log.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      owners.log_owners.push_back(status.st_uid);
    }
  }
  return owners;
}

DirectoryLock::DirectoryLock(Syscalls& syscalls) : syscalls_(syscalls) {}

DirectoryLock::~DirectoryLock() { Release(); }

DirectoryLock::Attempt DirectoryLock::TryTake(const LockOwners& owners) {
  if (descriptor_ >= 0) return Attempt::kTaken;
  for (int look = 0; look < kLooksATry; ++look) {
    switch (TryOnce(owners)) {
      case Step::kTaken:
        return Attempt::kTaken;
      case Step::kBusy:
        return Attempt::kBusy;
      case Step::kFailed:
        return Attempt::kFailed;
      case Step::kAgain:
        break;
    }
  }
  return Attempt::kBusy;
}

// The file is judged by its name before it is opened, and by what was
// opened afterwards, so that nothing but a plain file of a trusted owner is
// ever opened on purpose and a swap in between is seen.
DirectoryLock::Step DirectoryLock::TryOnce(const LockOwners& owners) {
  struct stat named;
  if (syscalls_.Lstat(kLockFileName, &named) != 0) {
    return errno == ENOENT ? TakeCreated(owners) : Step::kFailed;
  }
  if (!Plain(named, owners)) return RemovePlanted(named);
  const int fd = syscalls_.Open(kLockFileName, kLockOpenFlags, 0);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return Step::kAgain;
    // A run as a user who may trim but does not own the lock file (root's,
    // or the directory owner's) cannot open it, and waits until the run
    // that made it removes it.
    if (errno == EACCES) return Step::kBusy;
    return Step::kFailed;
  }
  struct stat opened;
  if (syscalls_.Fstat(fd, &opened) != 0) {
    const int error = errno;
    syscalls_.Close(fd);
    errno = error;
    return Step::kFailed;
  }
  if (!SameInode(named, opened) || !Plain(opened, owners) ||
      (!Private(opened) && KeepsModes(fd, opened, owners))) {
    // Kept open until it is removed, so that its inode cannot be another
    // run's new lock file by then.
    const Step step =
        SameInode(named, opened) ? RemovePlanted(opened) : Step::kAgain;
    syscalls_.Close(fd);
    return step;
  }
  return Take(fd, opened);
}

// A trusted owner's lock file that others may open: left so by hand (and
// then perhaps held by anyone), or on a file system without modes (FAT),
// where every file looks so and none can be kept from others. Whether its
// mode can be narrowed tells which; the owner or root can try, and a run
// that can do neither takes it for the first.
// `opened` becomes what the file is after the try.
bool DirectoryLock::KeepsModes(int fd, struct stat& opened,
                               const LockOwners& owners) {
  if (owners.running_user != 0 && owners.running_user != opened.st_uid) {
    return true;
  }
  syscalls_.Fchmod(fd, S_IRUSR | S_IWUSR);
  return syscalls_.Fstat(fd, &opened) != 0 || Private(opened);
}

// Nobody else can have the new file open but another run that may trim,
// which may also have locked it first.
DirectoryLock::Step DirectoryLock::TakeCreated(const LockOwners& owners) {
  const int fd = syscalls_.Open(
      kLockFileName, kLockOpenFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0) return errno == EEXIST ? Step::kAgain : Step::kFailed;
  // The umask may have taken the owner's own rights; a file system without
  // modes refuses the call, and has nothing to narrow.
  syscalls_.Fchmod(fd, S_IRUSR | S_IWUSR);
  struct stat opened;
  if (syscalls_.Fstat(fd, &opened) != 0) {
    const int error = errno;
    syscalls_.Close(fd);
    syscalls_.Unlink(kLockFileName);
    errno = error;
    return Step::kFailed;
  }
  // A file that root made stays root's where it cannot be given away (a
  // file system without owners): every run honours it, and a run as
  // another user waits for it to go.
  const uid_t new_owner = owners.NewFileOwner();
  if (opened.st_uid != new_owner &&
      syscalls_.Fchown(fd, new_owner, static_cast<gid_t>(-1)) == 0) {
    syscalls_.Fstat(fd, &opened);
  }
  return Take(fd, opened);
}

DirectoryLock::Step DirectoryLock::Take(int fd, const struct stat& opened) {
  if (syscalls_.Flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    syscalls_.Close(fd);
    errno = error;
    return error == EWOULDBLOCK || error == EINTR ? Step::kBusy : Step::kFailed;
  }
  // A run that held this file may have removed it before it let go, and
  // another made a new one meanwhile: the lock is the file the name holds.
  if (!StillNamed(opened)) {
    syscalls_.Close(fd);
    return Step::kAgain;
  }
  descriptor_ = fd;
  held_ = opened;
  return Step::kTaken;
}

// Only the name goes: a link's target, or a file of which the name is a
// second name, stays as it is.
DirectoryLock::Step DirectoryLock::RemovePlanted(const struct stat& judged) {
  struct stat named;
  if (syscalls_.Lstat(kLockFileName, &named) != 0 ||
      !Unchanged(named, judged)) {
    return Step::kAgain;
  }
  if (syscalls_.Unlink(kLockFileName) != 0 && errno != ENOENT) {
    return Step::kFailed;
  }
  return Step::kAgain;
}

bool DirectoryLock::StillNamed(const struct stat& file) {
  struct stat named;
  return syscalls_.Lstat(kLockFileName, &named) == 0 && SameInode(named, file);
}

void DirectoryLock::Release() {
  if (descriptor_ < 0) return;
  // The name goes while the lock is still held, so that no run takes a
  // file that is no longer the lock; a run that opened it before waits for
  // the close and then finds it gone. Closing the descriptor gives the lock
  // up.
  if (StillNamed(held_)) syscalls_.Unlink(kLockFileName);
  syscalls_.Close(descriptor_);
  descriptor_ = -1;
}

void LockDirectory(const LogStageContext& stage, DirectoryLock& lock,
                   const std::vector<std::string>& logs) {
  const LockOwners owners = FindLockOwners(stage.syscalls, logs);
  const int bound_ms = WaitBoundMs(stage);
  DirectoryLock::Attempt attempt = lock.TryTake(owners);
  if (attempt == DirectoryLock::Attempt::kBusy &&
      stage.holder_wait_limit_ms == 0) {
    // Asked not to wait, it says so rather than waiting no time at all.
    throw Stop(StopStep::kAnotherRun, "not waiting (--wait=0)");
  }
  if (attempt == DirectoryLock::Attempt::kBusy) {
    stage.listener.Waiting("Waiting for another Kestro run in this directory.");
    const std::chrono::nanoseconds began = stage.clock.MonotonicNow();
    int seconds_told = 0;
    for (int waited = 0;
         attempt == DirectoryLock::Attempt::kBusy && waited < bound_ms;
         waited += kLockRetryMs) {
      stage.clock.WaitMs(kLockRetryMs);
      attempt = lock.TryTake(owners);
      const auto seconds =
          static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                               stage.clock.MonotonicNow() - began)
                               .count());
      if (attempt == DirectoryLock::Attempt::kBusy && seconds > seconds_told) {
        seconds_told = seconds;
        stage.listener.StillWaiting(seconds);
      }
    }
    if (stage.wait_budget != nullptr) {
      stage.wait_budget->Spend(stage.clock.MonotonicNow() - began);
    }
  }
  if (attempt == DirectoryLock::Attempt::kBusy) {
    throw Stop(StopStep::kAnotherRun,
               "gave up after waiting " + WaitLimitText(bound_ms));
  }
  if (attempt == DirectoryLock::Attempt::kFailed) {
    throw Stop(StopStep::kLocking, FailureReason(errno));
  }
}

}  // namespace kestro
