#ifndef KESTRO_TESTS_SUPPORT_FAKE_CLOCK_H_
#define KESTRO_TESTS_SUPPORT_FAKE_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace kestro::test_support {

// A clock that stands still until a test or a wait moves it. Time is kept
// in milliseconds since midnight of a fixed date; midnight rolls the date.
// Its monotonic time starts at 0 and moves only with waits and Advance, so
// setting the time of day never sends it back.
class FakeClock final : public Clock {
 public:
  FakeClock(int year, int month, int day, int hours = 12, int minutes = 0,
            int seconds = 0)
      : year_(year), month_(month), day_(day) {
    ms_ = (static_cast<std::int64_t>(hours) * 3600 + minutes * 60 + seconds) *
          1000;
  }

  LocalDateTime Now() override {
    ++now_calls_;
    if (advance_per_now_ms_ > 0) Advance(advance_per_now_ms_);
    const std::int64_t s = ms_ / 1000;
    return LocalDateTime{year_,
                         month_,
                         day_,
                         static_cast<int>(s / 3600),
                         static_cast<int>(s / 60 % 60),
                         static_cast<int>(s % 60),
                         static_cast<int>(ms_ % 1000 / 10)};
  }

  void WaitMs(int ms) override {
    waits_.push_back(ms);
    Advance(ms);
  }

  // Short polling waits are kept apart from the waits a screen makes, and
  // move time on a millisecond at a time once they add up to one.
  void WaitUs(int us) override {
    waited_us_ += us;
    Advance(waited_us_ / 1000);
    waited_us_ %= 1000;
  }

  std::chrono::nanoseconds MonotonicNow() override {
    ++monotonic_reads_;
    return std::chrono::milliseconds(elapsed_ms_);
  }

  // Its date and time of day taken as UTC.
  std::int64_t UtcMicroseconds() override {
    // Days from 1970-01-01 to the date, by the civil-from-days inverse.
    const int y = month_ <= 2 ? year_ - 1 : year_;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int year_of_era = y - era * 400;
    const int day_of_year =
        (153 * (month_ + (month_ > 2 ? -3 : 9)) + 2) / 5 + day_ - 1;
    const int day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    const std::int64_t days =
        static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
    return (days * 86'400'000 + ms_) * 1000;
  }

  void Advance(std::int64_t ms) {
    elapsed_ms_ += ms;
    ms_ += ms;
    while (ms_ >= 86'400'000) {
      ms_ -= 86'400'000;
      NextDay();
    }
  }

  void SetDate(int year, int month, int day) {
    year_ = year;
    month_ = month;
    day_ = day;
  }
  void SetTime(int hours, int minutes, int seconds, int ms = 0) {
    ms_ = (static_cast<std::int64_t>(hours) * 3600 + minutes * 60 + seconds) *
              1000 +
          ms;
  }
  // Every Now() first moves time on by this much, so that busy loops on the
  // clock end.
  void AdvanceOnEveryRead(std::int64_t ms) { advance_per_now_ms_ = ms; }

  const std::vector<int>& waits() const { return waits_; }
  int now_calls() const { return now_calls_; }
  int monotonic_reads() const { return monotonic_reads_; }

 private:
  void NextDay() {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                    31, 31, 30, 31, 30, 31};
    const bool leap = (year_ % 4 == 0 && year_ % 100 != 0) || year_ % 400 == 0;
    const int length = kDays[month_ - 1] + (month_ == 2 && leap ? 1 : 0);
    if (++day_ > length) {
      day_ = 1;
      if (++month_ > 12) {
        month_ = 1;
        ++year_;
      }
    }
  }

  int year_;
  int month_;
  int day_;
  std::int64_t ms_;
  std::int64_t elapsed_ms_ = 0;
  std::int64_t advance_per_now_ms_ = 0;
  std::vector<int> waits_;
  std::int64_t waited_us_ = 0;
  int now_calls_ = 0;
  int monotonic_reads_ = 0;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_FAKE_CLOCK_H_
