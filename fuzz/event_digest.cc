/*
 * Folds event texts into a running count and hash, so that two long runs can be compared without
 * keeping what they reported. The free functions build an event's text, Add folds it in, and
 * equality compares the two totals, so the order of events matters. The kept texts take no part in
 * equality; they serve Describe's report.
 */
#include "fuzz/event_digest.h"

#include "fuzz/fuzz_check.h"

namespace kestro::fuzz {

void EventDigest::Add(std::string_view event) {
  constexpr std::uint64_t kPrime = 1099511628211u;
  for (const char c : event) {
    // Without the cast, a byte above 127 would sign-extend where char is signed, and the hash
    // would differ between platforms.
    hash_ = (hash_ ^ static_cast<unsigned char>(c)) * kPrime;
  }
  // A byte no event holds keeps "ab","c" apart from "a","bc".
  hash_ = (hash_ ^ 0x100u) * kPrime;
  ++count_;
  if (first_.size() < kKeptEvents) first_.emplace_back(event);
}

std::string EventDigest::Describe() const {
  std::string text = std::to_string(count_) + " events:";
  for (const std::string& event : first_) text += "\n  " + Escaped(event);
  if (count_ > first_.size()) text += "\n  ...";
  return text;
}

// No separator is folded in here, so the result differs from a digest's hash after one Add of the
// same event.
std::uint64_t EventHash(std::string_view event) {
  constexpr std::uint64_t kPrime = 1099511628211u;
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : event) {
    hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
  }
  return hash;
}

std::string StatusEvent(std::string_view text) {
  return "status " + std::string(text);
}

std::string RefreshEvent(std::uint64_t read, std::uint64_t trimmed,
                         std::uint64_t written, std::string_view activity,
                         std::string_view new_log, std::string_view current) {
  return "refresh " + std::to_string(read) + " " + std::to_string(trimmed) +
         " " + std::to_string(written) + " " + std::string(activity) + "|" +
         std::string(new_log) + "|" + std::string(current);
}

}  // namespace kestro::fuzz
