#ifndef KESTRO_BENCH_RANDOM_SOURCE_H_
#define KESTRO_BENCH_RANDOM_SOURCE_H_

#include <cstdint>

namespace kestro::bench {

// SplitMix64: tiny, fast, and the same sequence on every platform for a
// seed, which std::uniform_int_distribution does not promise.
class RandomSource {
 public:
  explicit RandomSource(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // A value from 0 to bound - 1; bound must be above 0. The modulo bias is
  // far below anything a generated log could show.
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }

  // A value from low to high, both included.
  int Between(int low, int high) {
    return low +
           static_cast<int>(Below(static_cast<std::uint64_t>(high - low) + 1));
  }

 private:
  std::uint64_t state_;
};

}  // namespace kestro::bench

#endif  // KESTRO_BENCH_RANDOM_SOURCE_H_
