/*
 * Polls for an exclusive flock on the current directory until it is taken, fails or the wait bound
 * passes. LockDirectory drives TryTake: a busy answer leads to another try, a failure leaves the
 * loop at once, and either one left at the end goes to the stopper. Since that never returns,
 * LockDirectory returns only with the lock held.
 */
#include "trim/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "files/failure_reason.h"
#include "trim/holder_wait.h"
#include "trim/stop_messages.h"

namespace kestro {

DirectoryLock::DirectoryLock(Syscalls& syscalls) : syscalls_(syscalls) {}

DirectoryLock::~DirectoryLock() { Release(); }

DirectoryLock::Attempt DirectoryLock::TryTake() {
  // The descriptor stays open after a busy try, so later tries only repeat the flock.
  if (descriptor_ < 0) {
    descriptor_ = syscalls_.Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (descriptor_ < 0) return Attempt::kFailed;
  }
  if (syscalls_.Flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
    return Attempt::kTaken;
  }
  // An interrupted call counts as busy, so a signal leads to another try and not to a fatal stop.
  if (errno == EWOULDBLOCK || errno == EINTR) return Attempt::kBusy;
  // Closing the descriptor may change errno, which the caller reads for the reason.
  const int error = errno;
  Release();
  errno = error;
  return Attempt::kFailed;
}

void DirectoryLock::Release() {
  if (descriptor_ < 0) return;
  // Closing the descriptor gives the lock up.
  syscalls_.Close(descriptor_);
  descriptor_ = -1;
}

void LockDirectory(const LogStageContext& stage, DirectoryLock& lock) {
  const int bound_ms = WaitBoundMs(stage);
  DirectoryLock::Attempt attempt = lock.TryTake();
  if (attempt == DirectoryLock::Attempt::kBusy &&
      stage.holder_wait_limit_ms == 0) {
    // Asked not to wait, it says so rather than waiting no time at all.
    stage.stopper.FatalStop(StopText(Stop::kAnotherRun),
                            "not waiting (--wait=0)");
  }
  if (attempt == DirectoryLock::Attempt::kBusy) {
    stage.listener.Waiting("Waiting for another Kestro run in this directory.");
    const std::chrono::nanoseconds began = stage.clock.MonotonicNow();
    int seconds_told = 0;
    // Counts nominal sleeps, not clock time: a bound of 250 ms gives tries after 100, 200 and 300
    // ms.
    for (int waited = 0;
         attempt == DirectoryLock::Attempt::kBusy && waited < bound_ms;
         waited += kLockRetryMs) {
      stage.clock.WaitMs(kLockRetryMs);
      attempt = lock.TryTake();
      const auto seconds =
          static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                               stage.clock.MonotonicNow() - began)
                               .count());
      // Tells each whole second once: of the tries between 1.0 and 1.9 seconds, only the first
      // reports.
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
    stage.stopper.FatalStop(StopText(Stop::kAnotherRun),
                            "gave up after waiting " + WaitLimitText(bound_ms));
  }
  if (attempt == DirectoryLock::Attempt::kFailed) {
    stage.stopper.FatalStop(StopText(Stop::kLocking), FailureReason(errno));
  }
}

}  // namespace kestro
