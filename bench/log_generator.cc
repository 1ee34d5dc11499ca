/*
 * Builds a log in memory and hands it to the sink in chunks, the banner first and then whole
 * sessions day by day. Without a byte target a day gets a random number of calls; with one, it
 * writes until the log reaches the cumulative target computed for that day. A refused chunk clears
 * ok_, which ends the loops.
 */
#include "bench/log_generator.h"

#include <algorithm>
#include <string>

#include "bench/random_source.h"
#include "bench/session_text.h"

namespace kestro::bench {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr int kMinCallsPerDay = 8;
constexpr int kMaxCallsPerDay = 60;
// Only spreads the call times of a sized log over the day.
constexpr std::uint64_t kTypicalSessionBytes = 1000;

class LogWriter {
 public:
  LogWriter(const LogShape& shape, const LogSink& sink)
      : shape_(shape), sink_(sink), random_(shape.seed) {
    buffer_.reserve(kChunkBytes + 4096);
  }

  bool Write() {
    AppendBanner(buffer_);
    // The span includes shape_.end itself, hence the 1: with 5 days the first lies 4 days before
    // the end.
    const std::chrono::sys_days first =
        shape_.end - std::chrono::days(shape_.days - 1);
    for (int day = 0; day < shape_.days && ok_; ++day) {
      WriteDay(first + std::chrono::days(day), day);
    }
    return Flush();
  }

 private:
  void WriteDay(std::chrono::sys_days date, int day) {
    if (!shape_.bytes) {
      const int calls = random_.Between(kMinCallsPerDay, kMaxCallsPerDay);
      for (int call = 0; call < calls && ok_; ++call) {
        WriteSession(date, call * kMinutesPerDay / calls);
      }
      return;
    }
    // Each day fills the log up to its share of the target, so the sizes
    // stay even and the last day ends at the first boundary past it.
    const std::uint64_t day_target = *shape_.bytes *
                                     static_cast<std::uint64_t>(day + 1) /
                                     static_cast<std::uint64_t>(shape_.days);
    // An estimate for spacing the calls only: 200000 bytes still to write give 200 calls. It is at
    // least 1 because it is a divisor below.
    const std::uint64_t expected_calls = std::max<std::uint64_t>(
        1,
        (day_target - std::min(day_target, Written())) / kTypicalSessionBytes);
    for (std::uint64_t call = 0; Written() < day_target && ok_; ++call) {
      const std::uint64_t minute = call * kMinutesPerDay / expected_calls;
      // Sessions shorter than the estimate make more calls than expected; those past midnight are
      // held at the day's last minute.
      WriteSession(date, static_cast<int>(std::min<std::uint64_t>(
                             minute, kMinutesPerDay - 1)));
    }
  }

  void WriteSession(std::chrono::sys_days date, int minute) {
    AppendSession(date, minute, random_, buffer_);
    if (buffer_.size() >= kChunkBytes) Flush();
  }

  bool Flush() {
    // After a refusal the sink is not called again, not even by the final flush in Write.
    if (ok_ && !buffer_.empty()) ok_ = sink_(buffer_);
    flushed_ += buffer_.size();
    buffer_.clear();
    return ok_;
  }

  std::uint64_t Written() const { return flushed_ + buffer_.size(); }

  const LogShape& shape_;
  const LogSink& sink_;
  RandomSource random_;
  std::string buffer_;
  std::uint64_t flushed_ = 0;
  bool ok_ = true;
};

}  // namespace

bool GenerateLog(const LogShape& shape, const LogSink& sink) {
  return LogWriter(shape, sink).Write();
}

}  // namespace kestro::bench
