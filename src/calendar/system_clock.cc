#include "calendar/system_clock.h"

#include <time.h>

#include <cerrno>

namespace kestro {

LocalDateTime SystemClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return LocalDateTime{local.tm_year + 1900,
                       local.tm_mon + 1,
                       local.tm_mday,
                       local.tm_hour,
                       local.tm_min,
                       local.tm_sec,
                       static_cast<int>(now.tv_nsec / 10'000'000)};
}

namespace {

void Sleep(timespec left) {
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

void SystemClock::WaitMs(int ms) {
  if (ms <= 0) return;
  Sleep(timespec{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000});
}

void SystemClock::WaitUs(int us) {
  if (us <= 0) return;
  Sleep(timespec{us / 1'000'000, static_cast<long>(us % 1'000'000) * 1000});
}

// Read for every frame the display shows and on many progress refreshes:
// the coarse clock is plenty to pace 60 frames a second, and much cheaper.
std::chrono::nanoseconds SystemClock::MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) +
         std::chrono::nanoseconds(now.tv_nsec);
}

std::int64_t SystemClock::UtcMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace kestro
