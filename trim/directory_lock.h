#ifndef KESTRO_TRIM_DIRECTORY_LOCK_H_
#define KESTRO_TRIM_DIRECTORY_LOCK_H_

#include "files/syscalls.h"
#include "trim/log_stage_context.h"

namespace kestro {

// One run at a time in a directory: an exclusive lock on the current
// directory itself, so that no lock file is ever left behind or planted.
// Held until Release or the end of the object, and by the system until the
// process ends, however it ends.
class DirectoryLock {
 public:
  enum class Attempt { kTaken, kBusy, kFailed };

  explicit DirectoryLock(Syscalls& syscalls);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // One try, without waiting. kFailed where the directory cannot be locked
  // at all; errno says why.
  Attempt TryTake();
  void Release();

 private:
  Syscalls& syscalls_;
  int descriptor_ = -1;
};

// How long a run waits by default for another one in its directory (and
// for the processes that hold its log open), and how often it tries again
// meanwhile. The longest trims take tens of seconds.
inline constexpr int kLockWaitLimitMs = 10 * 60 * 1000;
inline constexpr int kLockRetryMs = 100;

// Takes the lock before the stages touch any file. While another run holds
// it, says so and waits, up to the stage's bound (WaitBoundMs); then the
// run ends without touching the other run's files.
void LockDirectory(const LogStageContext& stage, DirectoryLock& lock);

}  // namespace kestro

#endif  // KESTRO_TRIM_DIRECTORY_LOCK_H_
