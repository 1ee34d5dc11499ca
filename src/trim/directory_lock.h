#ifndef KESTRO_TRIM_DIRECTORY_LOCK_H_
#define KESTRO_TRIM_DIRECTORY_LOCK_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/syscalls.h"
#include "trim/log_stage_context.h"

namespace kestro {

// The lock file beside the logs. It is empty and only ever locked, never
// read or written.
inline constexpr char kLockFileName[] = "kestro.lck";

// The users whose lock file a run honours: root, the running user, the
// directory's owner and the owners of the logs it is to trim, the users
// whose runs may trim here. A lock file of anyone else was not made by a
// run that may trim, and is replaced.
struct LockOwners {
  uid_t running_user = 0;
  uid_t directory_owner = 0;
  std::vector<uid_t> log_owners;

  bool Trusts(uid_t owner) const;
  // Whom a new lock file is given to, so that a run as that user can open
  // one that a run as root made (and take over one that a killed run left):
  // the logs' owner where they have one, as a board's logs do, otherwise
  // the directory's owner.
  uid_t NewFileOwner() const;
};

// The lock owners for a run that is to trim `logs` in the current
// directory; a log that is not there adds nothing.
LockOwners FindLockOwners(Syscalls& syscalls,
                          const std::vector<std::string>& logs);

// One run at a time in a directory: an exclusive lock on the lock file, an
// empty file of mode 0600 that belongs to a user in LockOwners. Only those
// users can open it, so another user who may read the directory, or even
// write it, cannot hold the lock and keep every run waiting: a lock file of
// the wrong owner, mode or type, or with another name, is removed and made
// anew. The file goes again when the lock is released; a run that is
// killed leaves it behind, and the next run takes it over. Held until
// Release or the end of the object, and by the system until the process
// ends, however it ends.
class DirectoryLock {
 public:
  enum class Attempt { kTaken, kBusy, kFailed };

  explicit DirectoryLock(Syscalls& syscalls);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // One try, without waiting. kFailed where the directory cannot be locked
  // at all; errno says why.
  Attempt TryTake(const LockOwners& owners);
  void Release();

 private:
  enum class Step { kTaken, kBusy, kFailed, kAgain };

  Step TryOnce(const LockOwners& owners);
  Step TakeCreated(const LockOwners& owners);
  bool KeepsModes(int fd, struct stat& opened, const LockOwners& owners);
  Step Take(int fd, const struct stat& opened);
  Step RemovePlanted(const struct stat& judged);
  bool StillNamed(const struct stat& file);

  Syscalls& syscalls_;
  int descriptor_ = -1;
  struct stat held_ {};
};

// How long a run waits by default for another one in its directory (and
// for the processes that hold its log open), and how often it tries again
// meanwhile. The longest trims take tens of seconds.
inline constexpr int kLockWaitLimitMs = 10 * 60 * 1000;
inline constexpr int kLockRetryMs = 100;

// Takes the lock before the stages touch any file other than the lock
// file, for a run that is to trim `logs`. While another run holds it, says
// so and waits, up to the stage's bound (WaitBoundMs); then the run ends
// without touching the other run's files.
void LockDirectory(const LogStageContext& stage, DirectoryLock& lock,
                   const std::vector<std::string>& logs);

}  // namespace kestro

#endif  // KESTRO_TRIM_DIRECTORY_LOCK_H_
