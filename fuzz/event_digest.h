#ifndef KESTRO_FUZZ_EVENT_DIGEST_H_
#define KESTRO_FUZZ_EVENT_DIGEST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::fuzz {

// What the screen was told, folded into a count and a hash so that a log of
// millions of lines needs no memory for it; the first events are kept as
// text for a report.
class EventDigest {
 public:
  void Add(std::string_view event);

  bool operator==(const EventDigest& other) const {
    return count_ == other.count_ && hash_ == other.hash_;
  }
  std::string Describe() const;

 private:
  static constexpr std::size_t kKeptEvents = 24;

  std::uint64_t count_ = 0;
  std::uint64_t hash_ = 14695981039346656037u;  // FNV-1a offset basis
  std::vector<std::string> first_;
};

// The FNV-1a hash of one event.
std::uint64_t EventHash(std::string_view event);

std::string StatusEvent(std::string_view text);
// The three counters and the three date texts, as the activity window
// shows them.
std::string RefreshEvent(std::uint64_t read, std::uint64_t trimmed,
                         std::uint64_t written, std::string_view activity,
                         std::string_view new_log, std::string_view current);

}  // namespace kestro::fuzz

#endif  // KESTRO_FUZZ_EVENT_DIGEST_H_
