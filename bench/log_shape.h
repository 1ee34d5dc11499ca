#ifndef KESTRO_BENCH_LOG_SHAPE_H_
#define KESTRO_BENCH_LOG_SHAPE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestro::bench {

// What a generated activity log looks like: the days its sessions cover,
// ending on `end`, and either a target size spread evenly over those days
// or, without one, a random number of calls each day.
struct LogShape {
  int days = 60;
  std::chrono::sys_days end{};
  std::optional<std::uint64_t> bytes;
  std::uint64_t seed = 1;
  std::string out;  // empty: standard output
};

}  // namespace kestro::bench

#endif  // KESTRO_BENCH_LOG_SHAPE_H_
