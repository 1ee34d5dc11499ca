#ifndef KESTRO_FILES_LINE_SCAN_H_
#define KESTRO_FILES_LINE_SCAN_H_

#include <cstddef>
#include <string_view>

namespace kestro {

// Searches over stretches of a text file's bytes, thirty-two or sixty-four
// bytes at a time where the processor can: reading lines and the trim
// pass's look for its marks rest on them. A line ends at a carriage return,
// a line feed, or the pair.

// The first carriage return or line feed in [begin, end), or end.
const char* FindLineEnd(const char* begin, const char* end);

// The last carriage return or line feed in [begin, end), or nullptr.
const char* FindLastLineEnd(const char* begin, const char* end);

// The first line of [begin, end), `begin` a line's start, whose first
// `max_text` characters hold `mark` (two characters or more, neither a line
// end): where it begins, and how many lines end before it. Without one, end
// and how many lines end in the whole stretch.
struct MarkedLine {
  const char* line;
  std::size_t lines_before;
};
MarkedLine FindMarkedLine(const char* begin, const char* end,
                          std::string_view mark, std::size_t max_text);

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

#endif  // KESTRO_FILES_LINE_SCAN_H_
