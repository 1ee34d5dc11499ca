/*
 * Searches text for line ends, marks and stretches of clean lines. Each public function picks an
 * AVX2 form when the processor has it and a scalar form otherwise. The wide forms turn 32 bytes
 * into a mask whose bit i stands for byte i, work on the bits, and leave the last bytes to scalar
 * code. A return and its feed may fall into different blocks, so the forms that pair them carry
 * one bit from block to block.
 */
#include "trim/line_scan.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Where this is not defined, the preprocessor reads it as 0 and only the scalar forms are built.
#define KESTRO_WIDE_SCAN 1
#endif

namespace kestro {
namespace {

constexpr char kReturn = '\r';
constexpr char kFeed = '\n';

bool IsLineEnd(char c) { return c == kReturn || c == kFeed; }

// The scalar forms: the whole work where the processor offers nothing
// wider, and the last bytes of a stretch otherwise.

const char* FindLineEndScalar(const char* at, const char* end) {
  while (at < end && !IsLineEnd(*at)) ++at;
  return at;
}

// Counts from `at`; `after_return` says whether the byte before `at` is a
// carriage return, whose line feed at `at` then ends no line of its own.
std::size_t CountLineEndsScalar(const char* at, const char* end,
                                bool after_return) {
  std::size_t count = 0;
  for (; at < end; ++at) {
    if (*at == kFeed) {
      if (!after_return) ++count;
      after_return = false;
    } else if (*at == kReturn) {
      ++count;
      after_return = true;
    } else {
      after_return = false;
    }
  }
  return count;
}

const char* FindMarkScalar(const char* at, const char* end,
                           std::string_view mark) {
  // A stretch shorter than the mark cannot hold it; as with a failed search, the answer is `end`.
  if (static_cast<std::size_t>(end - at) < mark.size()) return end;
  const void* found =
      memmem(at, static_cast<std::size_t>(end - at), mark.data(), mark.size());
  return found != nullptr ? static_cast<const char*>(found) : end;
}

// The clean lines from `line`, one at a time, up to `end`.
CleanLines FindCleanLinesScalar(const char* line, const char* end,
                                std::size_t max_text, std::size_t count) {
  for (;;) {
    const char* stop = FindLineEndScalar(line, end);
    // The bounds test comes first because stop[1] may be read only inside the stretch. It also
    // ends the scan when no line end was found, or when a return is the last byte and its feed is
    // not in view. The result then points at the start of that line, not at the place where the
    // scan stopped.
    if (stop + 1 >= end || *stop != kReturn || stop[1] != kFeed ||
        static_cast<std::size_t>(stop - line) > max_text) {
      return CleanLines{line, count};
    }
    line = stop + 2;
    ++count;
  }
}

#if KESTRO_WIDE_SCAN

constexpr std::ptrdiff_t kWide = 32;

// Reads 32 bytes from `at`, which needs no alignment, so the caller must have that many left.
__attribute__((target("avx2"))) std::uint32_t LineEndMask(const char* at) {
  const __m256i bytes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i ends =
      _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kReturn)),
                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kFeed)));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(ends));
}

__attribute__((target("avx2"))) std::uint32_t ByteMask(const char* at, char c) {
  const __m256i bytes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c))));
}

__attribute__((target("avx2"))) const char* FindLineEndWide(const char* at,
                                                            const char* end) {
  for (; end - at >= kWide; at += kWide) {
    // The count of trailing zeros is undefined for 0, so the mask is tested first. The lowest set
    // bit is the earliest line end.
    if (const std::uint32_t mask = LineEndMask(at); mask != 0) {
      return at + __builtin_ctz(mask);
    }
  }
  return FindLineEndScalar(at, end);
}

__attribute__((target("avx2"))) const char* FindLastLineEndWide(
    const char* begin, const char* end) {
  for (; end - begin >= kWide; end -= kWide) {
    if (const std::uint32_t mask = LineEndMask(end - kWide); mask != 0) {
      // The highest set bit is the last line end of the block: mask 0x12 has 27 leading zeros,
      // which gives byte 31 - 27 = 4.
      return end - kWide + (31 - __builtin_clz(mask));
    }
  }
  while (end > begin) {
    if (IsLineEnd(*--end)) return end;
  }
  return nullptr;
}

__attribute__((target("avx2,popcnt"))) std::size_t CountLineEndsWide(
    const char* at, const char* end) {
  std::size_t count = 0;
  std::uint32_t carried_return = 0;  // the last block ended with a return
  for (; end - at >= kWide; at += kWide) {
    const std::uint32_t returns = ByteMask(at, kReturn);
    const std::uint32_t feeds = ByteMask(at, kFeed);
    // A feed right behind a return belongs to that return's line end.
    const std::uint32_t paired = feeds & ((returns << 1) | carried_return);
    // Returns at byte 3 and feeds at bytes 4 and 9 make 1 + 2 - 1 = 2 line ends, since the feed at
    // 4 is paired.
    count += static_cast<std::size_t>(__builtin_popcount(returns) +
                                      __builtin_popcount(feeds) -
                                      __builtin_popcount(paired));
    // A return in byte 31 becomes bit 0, where a feed opening the next block would stand.
    carried_return = returns >> 31;
  }
  return count + CountLineEndsScalar(at, end, carried_return != 0);
}

__attribute__((target("avx2"))) const char* FindMarkWide(
    const char* at, const char* end, std::string_view mark) {
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(mark.size()) - 1;
  const __m256i first_char = _mm256_set1_epi8(mark.front());
  const __m256i last_char = _mm256_set1_epi8(mark.back());
  // The second load begins `last` bytes further on, so a block needs that many bytes beyond its
  // 32. A mark of five characters needs 36.
  for (; end - at >= kWide + last; at += kWide) {
    const __m256i firsts =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i lasts =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + last));
    // Bit i is set where byte i matches the mark's first character and byte i + last its final
    // one. Just the characters between them are left to compare, and taking the lowest bit first
    // finds the leftmost mark.
    std::uint32_t candidates = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(firsts, first_char),
                         _mm256_cmpeq_epi8(lasts, last_char))));
    while (candidates != 0) {
      const char* place = at + __builtin_ctz(candidates);
      if (std::memcmp(place + 1, mark.data() + 1,
                      static_cast<std::size_t>(last - 1)) == 0) {
        return place;
      }
      candidates &= candidates - 1;
    }
  }
  return FindMarkScalar(at, end, mark);
}

// Each line end in a block, in order: a line feed right behind a return
// ends a clean line (if not too long); anything else ends the stretch.
__attribute__((target("avx2,bmi"))) CleanLines FindCleanLinesWide(
    const char* begin, const char* end, std::size_t max_text) {
  const char* line = begin;
  std::size_t count = 0;
  const char* at = begin;
  // The last block's last byte was a return whose feed starts this block.
  std::uint32_t carried_feed = 0;
  // The extra byte lets at[kWide] be read, to see whether a return in byte 31 has its feed.
  for (; end - at >= kWide + 1; at += kWide) {
    const std::uint32_t returns = ByteMask(at, kReturn);
    const std::uint32_t feeds = ByteMask(at, kFeed);
    const std::uint32_t next_feed = at[kWide] == kFeed ? 1u : 0u;
    // Here the bits mark the returns of the pairs, not the feeds as in CountLineEndsWide.
    const std::uint32_t paired = returns & ((feeds >> 1) | (next_feed << 31));
    // A stray is a return without a feed behind it or a feed without a return before it. Without
    // carried_feed, a pair split between two blocks would leave its feed looking stray and end the
    // stretch too early.
    const std::uint32_t stray =
        (returns & ~paired) | (feeds & ~((paired << 1) | carried_feed));
    // The paired returns before the first stray end, in order.
    std::uint32_t ends = paired;
    // Isolating the lowest stray bit and subtracting 1 keeps the bits below it: strays 10100 in
    // binary give 100, then 011.
    if (stray != 0) ends &= (stray & (~stray + 1)) - 1;
    for (; ends != 0; ends = _blsr_u32(ends)) {
      const char* stop = at + __builtin_ctz(ends);
      if (static_cast<std::size_t>(stop - line) > max_text) {
        return CleanLines{line, count};
      }
      line = stop + 2;
      ++count;
    }
    if (stray != 0) return CleanLines{line, count};
    carried_feed = paired >> 31;
  }
  // The scan resumes at `line`, not `at`, because the current line may have begun in an earlier
  // block and its length counts from there.
  return FindCleanLinesScalar(line, end, max_text, count);
}

// Asked at run time, because the target attributes build the wide forms even when the rest of the
// program is compiled for processors without AVX2.
bool Wide() { return __builtin_cpu_supports("avx2"); }

#endif  // KESTRO_WIDE_SCAN

}  // namespace

// Gives `end` when there is no line end, whereas FindLastLineEnd gives nullptr.
const char* FindLineEnd(const char* begin, const char* end) {
#if KESTRO_WIDE_SCAN
  if (Wide()) return FindLineEndWide(begin, end);
#endif
  return FindLineEndScalar(begin, end);
}

const char* FindLastLineEnd(const char* begin, const char* end) {
#if KESTRO_WIDE_SCAN
  if (Wide()) return FindLastLineEndWide(begin, end);
#endif
  while (end > begin) {
    if (IsLineEnd(*--end)) return end;
  }
  return nullptr;
}

// A return with its feed counts once, and a lone return or feed counts once too: "a\r\n\n\r" has
// 3. The byte before `begin` is not looked at, so a stretch that opens with the feed of a split
// pair counts that feed.
std::size_t CountLineEnds(const char* begin, const char* end) {
#if KESTRO_WIDE_SCAN
  if (Wide()) return CountLineEndsWide(begin, end);
#endif
  return CountLineEndsScalar(begin, end, false);
}

const char* FindMark(const char* begin, const char* end,
                     std::string_view mark) {
#if KESTRO_WIDE_SCAN
  if (Wide()) return FindMarkWide(begin, end, mark);
#endif
  return FindMarkScalar(begin, end, mark);
}

CleanLines FindCleanLines(const char* begin, const char* end,
                          std::size_t max_text) {
#if KESTRO_WIDE_SCAN
  if (Wide()) return FindCleanLinesWide(begin, end, max_text);
#endif
  return FindCleanLinesScalar(begin, end, max_text, 0);
}

}  // namespace kestro
