#include "trim/holder_wait.h"

#include <algorithm>
#include <chrono>

namespace kestro {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

std::string WaitingText(const LogHolder& holder, std::string_view name) {
  std::string text = "Waiting for " + HolderName(holder) + " to close ";
  text.append(name).append(".");
  return text;
}

// The holder waited for: the one named before while it still holds the
// file, so that several holders are not named in turn.
const LogHolder& WaitedFor(const HolderScan& scan, pid_t named) {
  for (const LogHolder& holder : scan.holders) {
    if (holder.pid == named) return holder;
  }
  return scan.holders.front();
}

// Tells the listener about the wait as it goes on. The seconds count from
// the wait's start, as the lock's wait counts them, also for a holder named
// later: the person sees how long the run has waited, not how long since
// the last name.
class WaitNotice {
 public:
  explicit WaitNotice(const LogStageContext& stage) : stage_(stage) {}

  void Tell(const LogHolder& holder, nanoseconds waited) {
    if (waited < milliseconds(kHolderNamedAfterMs)) return;
    if (holder.pid != named_) {
      stage_.listener.Waiting(WaitingText(holder, stage_.log_file_name));
      named_ = holder.pid;
      seconds_ = 0;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    if (seconds > seconds_) {
      seconds_ = static_cast<int>(seconds);
      stage_.listener.StillWaiting(seconds_);
    }
  }
  // The holder named last; 0 before any.
  pid_t named() const { return named_; }

 private:
  const LogStageContext& stage_;
  pid_t named_ = 0;
  int seconds_ = 0;
};

}  // namespace

HolderWait WaitWhileHeld(const LogStageContext& stage, const TextFile& file,
                         int poll_us, const std::function<void()>& each_poll) {
  HolderScan scan = stage.holders.Find(file.watched());
  const nanoseconds start = stage.clock.MonotonicNow();
  const nanoseconds limit = milliseconds(WaitBoundMs(stage));
  WaitNotice notice(stage);
  bool waited_any = false;
  while (!scan.holders.empty()) {
    const LogHolder& holder = WaitedFor(scan, notice.named());
    const nanoseconds waited = stage.clock.MonotonicNow() - start;
    if (waited >= limit) {
      if (stage.wait_budget != nullptr) stage.wait_budget->Spend(waited);
      return HolderWait{holder, scan.visibility};
    }
    notice.Tell(holder, waited);
    for (int polled = 0; polled < kHolderLookMs * 1000; polled += poll_us) {
      stage.clock.WaitUs(poll_us);
      each_poll();
    }
    scan = stage.holders.Find(file.watched());
    waited_any = true;
  }
  if (waited_any && stage.wait_budget != nullptr) {
    stage.wait_budget->Spend(stage.clock.MonotonicNow() - start);
  }
  return HolderWait{std::nullopt, scan.visibility};
}

int WaitBoundMs(const LogStageContext& stage) {
  if (stage.wait_budget == nullptr) return stage.holder_wait_limit_ms;
  return std::min(stage.holder_wait_limit_ms, stage.wait_budget->LeftMs());
}

std::string WaitLimitText(int ms) {
  const auto amount = [](int count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
  };
  if (ms == 0) return amount(0, "second");
  if (ms % 60000 == 0) return amount(ms / 60000, "minute");
  if (ms % 1000 == 0) return amount(ms / 1000, "second");
  return amount(ms, "millisecond");
}

}  // namespace kestro
