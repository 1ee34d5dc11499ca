/*
 * Prepares what a signal handler will do and carries it out. The setters switch the state off
 * before they change strings or identities and on again afterwards, so a signal in between skips
 * the files and the line instead of reading half-changed data. The held lines bypass that state
 * and go by an index of their own.
 */
#include "terminal/interrupt_cleanup.h"

#include <sys/stat.h>

#include <utility>

#include "terminal/terminal_output.h"

namespace kestro {
namespace {

// Bounds each write separately, so held lines and the line together can take about 200 ms.
constexpr int kLineWaitMs = 100;

}  // namespace

void InterruptCleanup::Arm(std::string line) {
  state_.store(kOff);
  line_ = std::move(line);
  state_.store(kArmed);
}

void InterruptCleanup::Watch(std::string unfinished, std::string kept) {
  const int before = state_.exchange(kOff);
  unfinished_ = std::move(unfinished);
  kept_ = std::move(kept);
  unfinished_identity_ = IdentityOf(unfinished_);
  kept_identity_ = IdentityOf(kept_);
  cut_descriptor_ = -1;
  // An unarmed cleanup stays off, so Arm has to come before Watch.
  if (before != kOff) state_.store(kWatching);
}

void InterruptCleanup::CutBackOnInterrupt(int descriptor, off_t size) {
  const int before = state_.exchange(kOff);
  cut_descriptor_ = descriptor;
  cut_size_ = size;
  state_.store(before);
}

void InterruptCleanup::ForgetFiles() {
  const int before = state_.exchange(kOff);
  // An unknown identity matches no file, which stops the removal while the state stays kWatching
  // for WriteLine.
  unfinished_identity_ = {};
  cut_descriptor_ = -1;
  state_.store(before);
}

void InterruptCleanup::Disarm() { state_.store(kOff); }

void InterruptCleanup::HoldBack(std::string text) {
  // With copy 0 shown the text goes into copy 1; with 1 or -1 shown it goes into copy 0.
  const int unread = held_shown_.load() == 0 ? 1 : 0;
  held_[unread] = std::move(text);
  held_shown_.store(held_[unread].empty() ? -1 : unread);
}

void InterruptCleanup::RemoveUnfinishedFile() const {
  if (state_.load() != kWatching) return;
  // The cut depends on this check too: once the name holds another file, neither happens.
  if (StillHolds(unfinished_, unfinished_identity_)) {
    if (cut_descriptor_ >= 0) {
      [[maybe_unused]] const int ignored =
          ::ftruncate(cut_descriptor_, cut_size_);
    }
    ::unlink(unfinished_.c_str());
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
  if (state == kWatching && !StillHolds(kept_, kept_identity_)) return;
  WriteWithin(line_fd_, line_, kLineWaitMs);
}

InterruptCleanup::Identity InterruptCleanup::IdentityOf(
    const std::string& name) {
  // lstat looks at a symbolic link itself, not at its target.
  struct stat status;
  if (::lstat(name.c_str(), &status) != 0) return {};
  return Identity{true, status.st_dev, status.st_ino};
}

bool InterruptCleanup::StillHolds(const std::string& name,
                                  const Identity& identity) {
  struct stat status;
  return identity.known && ::lstat(name.c_str(), &status) == 0 &&
         status.st_dev == identity.device && status.st_ino == identity.inode;
}

}  // namespace kestro
