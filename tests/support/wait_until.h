#ifndef KESTRO_TESTS_SUPPORT_WAIT_UNTIL_H_
#define KESTRO_TESTS_SUPPORT_WAIT_UNTIL_H_

#include <chrono>
#include <functional>
#include <thread>

namespace kestro::test_support {

// Looks at `condition` every 100 microseconds until it holds. False once
// `limit` has passed: a bound for an event that never comes, so that such a
// test fails instead of hanging, never a measure of speed.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_WAIT_UNTIL_H_
