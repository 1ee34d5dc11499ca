#ifndef KESTRO_TERMINAL_TERMINAL_SPEAKER_H_
#define KESTRO_TERMINAL_TERMINAL_SPEAKER_H_

#include "platform/speaker.h"

namespace kestro {

// True when `fd` is a Linux virtual console that lets this process sound its
// tone; silences the tone as it asks.
bool ConsoleToneAvailable(int fd);

// Silences the console's tone. Async-signal-safe.
void SilenceConsoleTone(int fd);

// The PC speaker's tones through the console's tone generator. Audible only
// on a Linux virtual console; on any other terminal every tone is silent.
class ConsoleSpeaker final : public Speaker {
 public:
  explicit ConsoleSpeaker(int fd);
  ~ConsoleSpeaker() override;
  ConsoleSpeaker(const ConsoleSpeaker&) = delete;
  ConsoleSpeaker& operator=(const ConsoleSpeaker&) = delete;

  bool Audible() const override { return audible_; }
  void ToneOn(int hz) override;
  void ToneOff() override;

 private:
  int fd_;
  bool audible_;
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_SPEAKER_H_
