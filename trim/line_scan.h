#ifndef KESTRO_TRIM_LINE_SCAN_H_
#define KESTRO_TRIM_LINE_SCAN_H_

#include <cstddef>
#include <string_view>

namespace kestro {

// Searches over stretches of a text file's bytes, thirty-two bytes at a time
// where the processor can: reading lines and the trim pass's look for its
// marks rest on them. A line ends at a carriage return, a line feed, or the
// pair.

// The first carriage return or line feed in [begin, end), or end.
const char* FindLineEnd(const char* begin, const char* end);

// The last carriage return or line feed in [begin, end), or nullptr.
const char* FindLastLineEnd(const char* begin, const char* end);

// How many lines end in [begin, end): its line feeds, and its carriage
// returns that no line feed follows within the stretch.
std::size_t CountLineEnds(const char* begin, const char* end);

// The first place of `mark` (two characters or more) in [begin, end), or
// end.
const char* FindMark(const char* begin, const char* end, std::string_view mark);

// The longest stretch from `begin` of whole lines that each end with a
// carriage return and a line feed and hold at most `max_text` characters,
// within [begin, end), and how many lines it holds: lines that can be
// copied as they stand.
struct CleanLines {
  const char* end;
  std::size_t count;
};
CleanLines FindCleanLines(const char* begin, const char* end,
                          std::size_t max_text);

}  // namespace kestro

#endif  // KESTRO_TRIM_LINE_SCAN_H_
