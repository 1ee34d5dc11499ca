#ifndef KESTRO_TESTS_SUPPORT_FAKE_SPEAKER_H_
#define KESTRO_TESTS_SUPPORT_FAKE_SPEAKER_H_

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/clock.h"
#include "platform/speaker.h"

namespace kestro::test_support {

// A tone switched on (hz > 0) or off (hz == 0), and when, in milliseconds
// since midnight by the speaker's clock (0 without one).
struct ToneEvent {
  int hz = 0;
  std::int64_t at_ms = 0;
  friend bool operator==(const ToneEvent&, const ToneEvent&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ToneEvent& e) {
    return out << (e.hz > 0 ? "on " : "off ") << e.hz << " Hz at " << e.at_ms
               << " ms";
  }
};

// Records every tone with the time it was switched.
class RecordingSpeaker final : public Speaker {
 public:
  explicit RecordingSpeaker(Clock* clock = nullptr, bool audible = true)
      : clock_(clock), audible_(audible) {}

  bool Audible() const override { return audible_; }
  void ToneOn(int hz) override { events.push_back(ToneEvent{hz, Stamp()}); }
  void ToneOff() override { events.push_back(ToneEvent{0, Stamp()}); }

  std::vector<ToneEvent> events;

 private:
  std::int64_t Stamp() {
    if (clock_ == nullptr) return 0;
    const LocalDateTime now = clock_->Now();
    return ((now.hours * 60 + now.minutes) * 60 + now.seconds) * 1000LL +
           now.hundredths * 10;
  }

  Clock* clock_;
  bool audible_;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_FAKE_SPEAKER_H_
