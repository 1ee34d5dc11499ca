/*
 * Keeps ready, for a signal handler, what an interrupted run has to undo and say. The strings and
 * file identities are prepared in normal code; the const methods only read them and make plain
 * system calls. An atomic state guards the line and the watched files: it is turned off while they
 * change. Arm comes before Watch, and Watch before RestoreOnInterrupt, because Watch clears the
 * appended file.
 */
#include "terminal/interrupt_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "terminal/terminal_output.h"

namespace kestro {
namespace {

constexpr int kLineWaitMs = 100;

}  // namespace

void InterruptCleanup::Arm(std::string line) {
  state_.store(kOff);
  line_ = std::move(line);
  state_.store(kArmed);
}

void InterruptCleanup::Watch(std::string unfinished, std::string kept) {
  // A cleanup that was off stays off: the names are noted, but without an earlier Arm nothing is
  // removed.
  const int before = state_.exchange(kOff);
  unfinished_ = std::move(unfinished);
  kept_ = std::move(kept);
  unfinished_identity_ = IdentityOf(unfinished_);
  kept_identity_ = IdentityOf(kept_);
  appended_ = Appended{};
  if (before != kOff) state_.store(kWatching);
}

void InterruptCleanup::RestoreOnInterrupt(Appended appended) {
  const int before = state_.exchange(kOff);
  appended_ = std::move(appended);
  state_.store(before);
}

void InterruptCleanup::ForgetFiles() {
  const int before = state_.exchange(kOff);
  unfinished_identity_ = {};
  appended_ = Appended{};
  state_.store(before);
}

void InterruptCleanup::Disarm() { state_.store(kOff); }

void InterruptCleanup::WatchLockFile(std::string name) {
  lock_watched_.store(false);
  lock_name_ = std::move(name);
  lock_identity_ = IdentityOf(lock_name_);
  lock_watched_.store(true);
}

void InterruptCleanup::ForgetLockFile() { lock_watched_.store(false); }

void InterruptCleanup::HoldBack(std::string text) {
  // With copy 0 shown the text goes into copy 1; with copy 1 or none shown it goes into copy 0.
  const int unread = held_shown_.load() == 0 ? 1 : 0;
  held_[unread] = std::move(text);
  held_shown_.store(held_[unread].empty() ? -1 : unread);
}

void InterruptCleanup::RemoveUnfinishedFile() const {
  if (state_.load() != kWatching) return;
  if (StillHolds(unfinished_, unfinished_identity_)) {
    ::unlink(unfinished_.c_str());
  }
  // What was appended is the unfinished work's only while the kept file is
  // still in place: once the new one took its name, it is the only copy.
  if (StillHolds(kept_, kept_identity_)) {
    // WriteLine reads this flag to pick its text, so it has to run after this method.
    appended_kept_.store(!RestoreAppended());
  }
}

bool InterruptCleanup::RestoreAppended() const {
  const Appended& file = appended_;
  if (file.descriptor < 0) return true;
  struct stat status;
  if (::fstat(file.descriptor, &status) != 0) return false;
  const long long end = file.end->load();
  // With end 500 and cut_to 300, a file of 500 bytes is cut to 300; one of 620 is left alone and
  // reported as not restored.
  if (end >= 0) {
    const long long cut_to = file.cut_to->load();
    // Another program appended behind the run's bytes: they stay.
    if (cut_to < 0 || status.st_size != end ||
        ::ftruncate(file.descriptor, cut_to) != 0) {
      return false;
    }
    // The status was read before the cut, so the size is set by hand for the empty test below.
    status.st_size = cut_to;
  }
  struct stat named;
  if (file.is_new && status.st_size == 0 &&
      ::fstatat(file.directory, file.name.c_str(), &named,
                AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == status.st_dev && named.st_ino == status.st_ino) {
    ::unlinkat(file.directory, file.name.c_str(), 0);
  }
  return true;
}

void InterruptCleanup::RemoveLockFile() const {
  if (lock_watched_.load() && StillHolds(lock_name_, lock_identity_)) {
    ::unlink(lock_name_.c_str());
  }
}

// A standard error that nobody reads must not keep the run from dying: the
// lines go only as far as it takes them very soon.
void InterruptCleanup::WriteHeldLines() const {
  const int shown = held_shown_.load();
  if (shown >= 0) WriteWithin(line_fd_, held_[shown], kLineWaitMs);
}

void InterruptCleanup::WriteLine() const {
  const int state = state_.load();
  if (state == kOff) return;
  // A kept name that now holds another file, or none, silences the line.
  if (state == kWatching && !StillHolds(kept_, kept_identity_)) return;
  WriteWithin(line_fd_,
              state == kWatching && appended_kept_.load()
                  ? appended_.line_if_not
                  : line_,
              kLineWaitMs);
}

InterruptCleanup::Identity InterruptCleanup::IdentityOf(
    const std::string& name) {
  struct stat status;
  if (::lstat(name.c_str(), &status) != 0) return {};
  return Identity{true, status.st_dev, status.st_ino};
}

bool InterruptCleanup::StillHolds(const std::string& name,
                                  const Identity& identity) {
  struct stat status;
  // Device and inode together identify a file: renaming another file onto the name leaves the name
  // but changes the inode, so the check fails.
  return identity.known && ::lstat(name.c_str(), &status) == 0 &&
         status.st_dev == identity.device && status.st_ino == identity.inode;
}

}  // namespace kestro
