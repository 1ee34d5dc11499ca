#ifndef KESTRO_TESTS_SUPPORT_CONSOLE_TRANSCRIPT_H_
#define KESTRO_TESTS_SUPPORT_CONSOLE_TRANSCRIPT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/speaker.h"

namespace kestro::test_support {

// A console that keeps what was written, with each change of attribute
// shown as "{attr N}" and each cursor reset as "{cursor}".
class ConsoleTranscript final : public Console {
 public:
  std::uint8_t Attribute() const override { return attribute_; }
  void SetAttribute(std::uint8_t attribute) override {
    attribute_ = attribute;
    text += "{attr " + std::to_string(attribute) + "}";
  }
  void Write(std::string_view bytes) override { text.append(bytes); }
  void NormalCursor() override { text += "{cursor}"; }
  int FailedWrite() const override { return failed_write; }
  void StopWaitingForReader() override { waits_for_reader = false; }

  std::string text;
  // Until StopWaitingForReader.
  bool waits_for_reader = true;
  // What FailedWrite answers, as a full device or a closed pipe would make
  // it answer; the text is kept all the same.
  int failed_write = 0;

 private:
  std::uint8_t attribute_ = 0x07;
};

// A speaker that writes its tones into a transcript, so their place among
// the console text shows.
class TranscriptSpeaker final : public Speaker {
 public:
  explicit TranscriptSpeaker(ConsoleTranscript& transcript)
      : transcript_(transcript) {}
  bool Audible() const override { return true; }
  void ToneOn(int hz) override {
    transcript_.text += "{tone " + std::to_string(hz) + "}";
  }
  void ToneOff() override { transcript_.text += "{off}"; }

 private:
  ConsoleTranscript& transcript_;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_CONSOLE_TRANSCRIPT_H_
