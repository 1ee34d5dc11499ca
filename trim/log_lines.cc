#include "trim/log_lines.h"

#include <string.h>

#include "screen/program_texts.h"

namespace kestro {
namespace {

constexpr std::size_t kDateTextLength = 8;
constexpr std::size_t kRuleLength = 79;

bool Contains(std::string_view line, std::string_view mark) {
  return memmem(line.data(), line.size(), mark.data(), mark.size()) != nullptr;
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
