#ifndef KESTRO_BENCH_LOG_OPTIONS_H_
#define KESTRO_BENCH_LOG_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/log_shape.h"

namespace kestro::bench {

inline constexpr int kMaxDays = 100000;
inline constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 50;

struct HelpRequested {};

struct OptionsError {
  std::string message;
};

using LogOptions = std::variant<LogShape, HelpRequested, OptionsError>;

// Reads --days N, --end YYYY-MM-DD, --bytes N[K|M|G|T], --seed N and
// --out FILE (each also as --name=value); `today` is the default end.
LogOptions ParseLogOptions(const std::vector<std::string>& arguments,
                           std::chrono::sys_days today);

// A byte count such as 1073741824 or 1G (binary multiples).
std::optional<std::uint64_t> ParseByteCount(std::string_view text);

// A calendar date written YYYY-MM-DD.
std::optional<std::chrono::sys_days> ParseIsoDate(std::string_view text);

std::string UsageText();

}  // namespace kestro::bench

#endif  // KESTRO_BENCH_LOG_OPTIONS_H_
