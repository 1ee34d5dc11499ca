#include "trim/log_lines.h"

#include <cstring>

namespace kestro {
namespace {

constexpr std::size_t kDateTextLength = 8;
constexpr std::size_t kRuleLength = 79;

// Looks for the mark's first character and compares from there: the marks
// are short and their first characters rare in a log line, which beats a
// general substring search on millions of short lines.
bool Contains(std::string_view line, std::string_view mark) {
  if (line.size() < mark.size()) return false;
  const char first = mark.front();
  const char* at = line.data();
  const char* const last = line.data() + line.size() - mark.size();
  while (at <= last) {
    const void* found =
        std::memchr(at, first, static_cast<std::size_t>(last - at) + 1);
    if (found == nullptr) return false;
    at = static_cast<const char*>(found);
    if (std::memcmp(at + 1, mark.data() + 1, mark.size() - 1) == 0) return true;
    ++at;
  }
  return false;
}

}  // namespace

bool IsSessionLine(std::string_view line) {
  return Contains(line, kSessionMark);
}

bool IsSeparatorLine(std::string_view line) {
  return Contains(line, kSeparatorMark);
}

std::string_view SessionDateText(std::string_view line) {
  if (line.size() <= kDateTextLength) return line;
  return line.substr(line.size() - kDateTextLength);
}

std::string HeaderLine(std::string_view date_text) {
  std::string line = "Activity log trimmed by Kestro v";
  line.append(kVersionText).append(" on ").append(date_text);
  return line;
}

std::string HeaderRule() { return std::string(kRuleLength, '-'); }

}  // namespace kestro
