#ifndef KESTRO_BENCH_SESSION_TEXT_H_
#define KESTRO_BENCH_SESSION_TEXT_H_

#include <chrono>
#include <string>

#include "bench/random_source.h"

namespace kestro::bench {

inline constexpr int kMinutesPerDay = 24 * 60;
inline constexpr int kMinSessionLines = 3;
inline constexpr int kMaxSessionLines = 40;

// The board's banner, the first line of every log.
void AppendBanner(std::string& out);

// One caller session called at `minute` past midnight on `date`: the call
// line ("... called at hh:mm at 2400 bps on mm/dd/yy"), activity lines
// ending with the log-off, and a separator of 79 hyphens; 3 to 40 lines,
// each ended by CR LF.
void AppendSession(std::chrono::sys_days date, int minute, RandomSource& random,
                   std::string& out);

}  // namespace kestro::bench

#endif  // KESTRO_BENCH_SESSION_TEXT_H_
