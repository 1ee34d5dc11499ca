#include "fuzz/reference_lines.h"

namespace kestro::fuzz {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr std::size_t kLineLimit = 255;

}  // namespace

ReferenceLines::ReferenceLines(std::string_view bytes)
    : rest_(bytes.substr(0, bytes.find(kReferenceEndMark))) {}

std::string_view ReferenceLines::Next() {
  const std::size_t end = rest_.find(kCarriageReturn);
  const std::string_view whole = rest_.substr(0, end);
  if (end == std::string_view::npos) {
    rest_ = {};
  } else {
    rest_.remove_prefix(end + 1);
    if (!rest_.empty() && rest_.front() == kLineFeed) rest_.remove_prefix(1);
  }
  return whole.substr(0, kLineLimit);
}

}  // namespace kestro::fuzz
