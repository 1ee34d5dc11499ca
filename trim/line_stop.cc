/*
 * Finds the first byte at which a line reader has to stop, testing sixteen bytes against the three
 * stop values at once and leaving a tail of under sixteen to a plain loop.
 */
#include "trim/line_stop.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestro {
namespace {

bool IsStop(char c) { return c == '\r' || c == '\n' || c == 26; }

}  // namespace

const char* FindLineStop(const char* begin, const char* end) {
  const char* at = begin;
#if defined(__SSE2__)
  const __m128i returns = _mm_set1_epi8('\r');
  const __m128i feeds = _mm_set1_epi8('\n');
  const __m128i marks = _mm_set1_epi8(26);
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, returns),
                                  _mm_cmpeq_epi8(bytes, feeds)),
                     _mm_cmpeq_epi8(bytes, marks));
    if (const int mask = _mm_movemask_epi8(stops); mask != 0) {
      // Bit i stands for byte i, so the lowest set bit is the first stop: a mask of binary 1000
      // gives at + 3.
      return at + __builtin_ctz(static_cast<unsigned>(mask));
    }
  }
#endif
  while (at < end && !IsStop(*at)) ++at;
  return at;
}

}  // namespace kestro
