#include "files/line_scan.h"

#include <cstdint>
#include <cstring>

#include "files/line_scan_forms.h"

#if defined(__x86_64__)
#include <immintrin.h>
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

const char* FindLastLineEndScalar(const char* begin, const char* end) {
  while (end > begin) {
    if (IsLineEnd(*--end)) return end;
  }
  return nullptr;
}

// The clean lines from `line`, one at a time, up to `end`.
CleanLines FindCleanLinesScalar(const char* line, const char* end,
                                std::size_t max_text, std::size_t count) {
  for (;;) {
    const char* stop = FindLineEndScalar(line, end);
    if (stop + 1 >= end || *stop != kReturn || stop[1] != kFeed ||
        static_cast<std::size_t>(stop - line) > max_text) {
      return CleanLines{line, count};
    }
    line = stop + 2;
    ++count;
  }
}

// Where a line's text, which begins at `line`, holds `mark` at `place`.
bool InText(const char* line, const char* place, std::string_view mark,
            std::size_t max_text) {
  return static_cast<std::size_t>(place - line) + mark.size() <= max_text;
}

// From `at`, with the lines counted so far, where the line that `at` is in
// begins, and whether the byte before `at` is a return (whose feed at `at`
// ends no line of its own).
MarkedLine FindMarkedLineScalar(const char* at, const char* end,
                                std::string_view mark, std::size_t max_text,
                                std::size_t count, const char* line,
                                bool after_return) {
  for (; at < end; ++at) {
    if (*at == kFeed) {
      if (!after_return) ++count;
      after_return = false;
      line = at + 1;
    } else if (*at == kReturn) {
      ++count;
      after_return = true;
      line = at + 1;
    } else {
      after_return = false;
      if (*at == mark.front() &&
          static_cast<std::size_t>(end - at) >= mark.size() &&
          std::memcmp(at, mark.data(), mark.size()) == 0 &&
          InText(line, at, mark, max_text)) {
        return MarkedLine{line, count};
      }
    }
  }
  return MarkedLine{end, count};
}

#if KESTRO_WIDE_SCAN

constexpr std::ptrdiff_t kWide = 32;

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
      return end - kWide + (31 - __builtin_clz(mask));
    }
  }
  return FindLastLineEndScalar(begin, end);
}

// Each line end in a block, in order: a line feed right behind a return
// ends a clean line (if not too long); anything else ends the stretch.
// From `line`, with `count` lines found before it.
__attribute__((target("avx2,bmi"))) CleanLines FindCleanLinesByLine(
    const char* line, const char* end, std::size_t max_text,
    std::size_t count) {
  const char* at = line;
  // The last block's last byte was a return whose feed starts this block.
  std::uint32_t carried_feed = 0;
  for (; end - at >= kWide + 1; at += kWide) {
    const std::uint32_t returns = ByteMask(at, kReturn);
    const std::uint32_t feeds = ByteMask(at, kFeed);
    const std::uint32_t next_feed = at[kWide] == kFeed ? 1u : 0u;
    const std::uint32_t paired = returns & ((feeds >> 1) | (next_feed << 31));
    const std::uint32_t stray =
        (returns & ~paired) | (feeds & ~((paired << 1) | carried_feed));
    // The paired returns before the first stray end, in order.
    std::uint32_t ends = paired;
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
  return FindCleanLinesScalar(line, end, max_text, count);
}

// Sixty-four bytes as bit masks: which are returns, feeds, and places where
// the mark's first and last characters both stand.
struct Block {
  std::uint64_t returns;
  std::uint64_t feeds;
  std::uint64_t candidates;
};

__attribute__((target("avx2"))) inline __m256i Load(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) std::uint64_t Mask(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(
             static_cast<std::uint32_t>(_mm256_movemask_epi8(high)))
             << 32;
}

// Which of the sixty-four bytes from `at` are `c`.
__attribute__((target("avx2"))) std::uint64_t ByteMask64(const char* at,
                                                         char c) {
  return ByteMask(at, c) | static_cast<std::uint64_t>(ByteMask(at + kWide, c))
                               << 32;
}

__attribute__((target("avx2"))) Block ReadBlock(const char* at,
                                                std::ptrdiff_t last,
                                                __m256i first_char,
                                                __m256i last_char) {
  const __m256i low = Load(at);
  const __m256i high = Load(at + kWide);
  const __m256i low_last = Load(at + last);
  const __m256i high_last = Load(at + kWide + last);
  return Block{ByteMask64(at, kReturn), ByteMask64(at, kFeed),
               Mask(_mm256_and_si256(_mm256_cmpeq_epi8(low, first_char),
                                     _mm256_cmpeq_epi8(low_last, last_char)),
                    _mm256_and_si256(_mm256_cmpeq_epi8(high, first_char),
                                     _mm256_cmpeq_epi8(high_last, last_char)))};
}

// Whether `mark` stands at `place`, its first and last characters known to
// be there. A search stops at its first true candidate, so this runs about
// once a search: a plain compare costs less than setting up a vector of
// the mark for every search.
bool IsMarkAt(const char* place, std::string_view mark) {
  return std::memcmp(place + 1, mark.data() + 1, mark.size() - 2) == 0;
}

// One pass for the mark and the count: each block's line ends are counted
// while its candidates for the mark are checked; the line a mark stands in
// is looked up only when it is found.
__attribute__((target("avx2,popcnt,lzcnt"))) MarkedLine FindMarkedLineWide(
    const char* begin, const char* end, std::string_view mark,
    std::size_t max_text) {
  constexpr std::ptrdiff_t kBlock = 2 * kWide;
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(mark.size()) - 1;
  const __m256i first_char = _mm256_set1_epi8(mark.front());
  const __m256i last_char = _mm256_set1_epi8(mark.back());

  std::size_t count = 0;
  std::uint64_t carried_return = 0;
  const char* at = begin;
  for (; end - at >= kBlock + last; at += kBlock) {
    const Block block = ReadBlock(at, last, first_char, last_char);
    // A feed right behind a return belongs to that return's line end.
    const std::uint64_t counted =
        block.returns |
        (block.feeds & ~((block.returns << 1) | carried_return));
    for (std::uint64_t candidates = block.candidates; candidates != 0;
         candidates &= candidates - 1) {
      const char* place = at + __builtin_ctzll(candidates);
      if (!IsMarkAt(place, mark)) continue;
      const char* last_end = FindLastLineEndWide(begin, place);
      const char* line = last_end != nullptr ? last_end + 1 : begin;
      if (!InText(line, place, mark, max_text)) continue;
      const std::ptrdiff_t in_block = line - at;
      if (in_block > 0) {
        count += static_cast<std::size_t>(__builtin_popcountll(
            in_block == kBlock
                ? counted
                : counted & ((std::uint64_t{1} << in_block) - 1)));
      }
      return MarkedLine{line, count};
    }
    count += static_cast<std::size_t>(__builtin_popcountll(counted));
    carried_return = block.returns >> 63;
  }
  const char* last_end = at > begin ? FindLastLineEndWide(begin, at) : nullptr;
  return FindMarkedLineScalar(at, end, mark, max_text, count,
                              last_end != nullptr ? last_end + 1 : begin,
                              carried_return != 0);
}

// Sixty-four bytes at a time while every line end is a return and its
// feed: the lines of a block are then counted at once, and only its first
// needs its length checked (the others are shorter than a block). The first
// block with anything else is gone through line by line.
__attribute__((target("avx2,popcnt,lzcnt"))) CleanLines FindCleanLinesWide(
    const char* begin, const char* end, std::size_t max_text) {
  constexpr std::ptrdiff_t kBlock = 2 * kWide;
  const char* line = begin;
  std::size_t count = 0;
  const char* at = begin;
  std::uint64_t carried_feed = 0;
  if (max_text >= static_cast<std::size_t>(kBlock)) {
    for (; end - at >= kBlock + 1; at += kBlock) {
      const std::uint64_t returns = ByteMask64(at, kReturn);
      const std::uint64_t feeds = ByteMask64(at, kFeed);
      const std::uint64_t next_feed = at[kBlock] == kFeed ? 1 : 0;
      const std::uint64_t paired = returns & ((feeds >> 1) | (next_feed << 63));
      const std::uint64_t stray =
          (returns & ~paired) | (feeds & ~((paired << 1) | carried_feed));
      if (stray != 0) break;
      if (paired != 0) {
        const char* first = at + __builtin_ctzll(paired);
        if (static_cast<std::size_t>(first - line) > max_text) {
          return CleanLines{line, count};
        }
        count += static_cast<std::size_t>(__builtin_popcountll(paired));
        line = at + 63 - __builtin_clzll(paired) + 2;
      } else if (static_cast<std::size_t>(at + kBlock - line) > max_text) {
        return CleanLines{line, count};
      }
      carried_feed = paired >> 63;
    }
  }
  return FindCleanLinesByLine(line, end, max_text, count);
}

bool Wide() { return __builtin_cpu_supports("avx2"); }

#endif  // KESTRO_WIDE_SCAN

MarkedLine FindMarkedLinePlain(const char* begin, const char* end,
                               std::string_view mark, std::size_t max_text) {
  return FindMarkedLineScalar(begin, end, mark, max_text, 0, begin, false);
}

CleanLines FindCleanLinesPlain(const char* begin, const char* end,
                               std::size_t max_text) {
  return FindCleanLinesScalar(begin, end, max_text, 0);
}

constexpr LineScanForm kScalarForm{"scalar", FindLineEndScalar,
                                   FindLastLineEndScalar, FindMarkedLinePlain,
                                   FindCleanLinesPlain};
#if KESTRO_WIDE_SCAN
constexpr LineScanForm kWideForm{"avx2", FindLineEndWide, FindLastLineEndWide,
                                 FindMarkedLineWide, FindCleanLinesWide};
#endif

const LineScanForm& ChosenForm() {
#if KESTRO_WIDE_SCAN
  if (Wide()) return kWideForm;
#endif
  return kScalarForm;
}

}  // namespace

std::vector<LineScanForm> LineScanForms() {
  std::vector<LineScanForm> forms{kScalarForm};
#if KESTRO_WIDE_SCAN
  if (Wide()) forms.push_back(kWideForm);
#endif
  return forms;
}

const char* FindLineEnd(const char* begin, const char* end) {
  return ChosenForm().find_line_end(begin, end);
}

const char* FindLastLineEnd(const char* begin, const char* end) {
  return ChosenForm().find_last_line_end(begin, end);
}

MarkedLine FindMarkedLine(const char* begin, const char* end,
                          std::string_view mark, std::size_t max_text) {
  return ChosenForm().find_marked_line(begin, end, mark, max_text);
}

CleanLines FindCleanLines(const char* begin, const char* end,
                          std::size_t max_text) {
  return ChosenForm().find_clean_lines(begin, end, max_text);
}

}  // namespace kestro
