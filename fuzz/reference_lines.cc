/*
 * Cuts lines out of a byte buffer by moving one view forward over it, so the returned lines point
 * into the caller's bytes, which must outlive them.
 */
#include "fuzz/reference_lines.h"

namespace kestro::fuzz {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr std::string_view kLineEnds = "\r\n";
constexpr std::size_t kLineLimit = 255;

std::string_view WithoutEndMarks(std::string_view bytes) {
  const std::size_t last = bytes.find_last_not_of(kReferenceEndMark);
  return bytes.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

}  // namespace

ReferenceLines::ReferenceLines(std::string_view bytes)
    : begin_(bytes.data()), rest_(WithoutEndMarks(bytes)) {}

std::string_view ReferenceLines::Next() {
  const std::size_t end = rest_.find_first_of(kLineEnds);
  const std::string_view whole = rest_.substr(0, end);
  if (end == std::string_view::npos) {
    // An empty tail, not a default view, keeps rest_.data() at the end for Offset().
    rest_ = rest_.substr(rest_.size());
  } else {
    // The size test lets a carriage return as the last byte end its line alone; for "a\r\nb" end
    // is 1 and 3 bytes go.
    const bool pair = rest_[end] == kCarriageReturn && end + 1 < rest_.size() &&
                      rest_[end + 1] == kLineFeed;
    rest_.remove_prefix(end + (pair ? 2 : 1));
  }
  return whole.substr(0, kLineLimit);
}

std::string_view WholeLinesOf(std::string_view bytes) {
  const std::size_t last = bytes.find_last_of(kLineEnds);
  return bytes.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

}  // namespace kestro::fuzz
