#ifndef KESTRO_BENCH_LOG_GENERATOR_H_
#define KESTRO_BENCH_LOG_GENERATOR_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "bench/log_shape.h"

namespace kestro::bench {

// Receives the log in chunks of about a mebibyte; false stops the log.
using LogSink = std::function<bool(std::string_view chunk)>;

// Writes the whole log that `shape` describes (its `out` is not looked at).
// Returns false as soon as the sink refuses a chunk.
bool GenerateLog(const LogShape& shape, const LogSink& sink);

}  // namespace kestro::bench

#endif  // KESTRO_BENCH_LOG_GENERATOR_H_
