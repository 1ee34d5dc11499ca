#ifndef KESTRO_PLATFORM_SPEAKER_H_
#define KESTRO_PLATFORM_SPEAKER_H_

namespace kestro {

// The platform seam for the PC speaker.
class Speaker {
 public:
  virtual ~Speaker() = default;
  // False when tones make no sound; callers then skip the tone's wait.
  virtual bool Audible() const = 0;
  // Starts a tone; 18 Hz or less is silent.
  virtual void ToneOn(int hz) = 0;
  virtual void ToneOff() = 0;
};

class SilentSpeaker final : public Speaker {
 public:
  bool Audible() const override { return false; }
  void ToneOn(int) override {}
  void ToneOff() override {}
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_SPEAKER_H_
