#ifndef KESTRO_TRIM_WAIT_BUDGET_H_
#define KESTRO_TRIM_WAIT_BUDGET_H_

#include <algorithm>
#include <chrono>

namespace kestro {

// The one bound on all the waits of a run over several logs, for the lock
// and for the holders of every log together: each wait may last what is
// left of it, and what it lasted is taken off, so that many held logs
// cannot add their waits up.
class WaitBudget {
 public:
  explicit WaitBudget(int limit_ms)
      : left_(std::chrono::milliseconds(limit_ms)) {}

  int LeftMs() const {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(left_).count());
  }
  void Spend(std::chrono::nanoseconds waited) {
    left_ = std::max(std::chrono::nanoseconds(0), left_ - waited);
  }

 private:
  std::chrono::nanoseconds left_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_WAIT_BUDGET_H_
