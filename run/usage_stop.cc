/*
 * Writes the usage screen and ends the run by throwing RunEnded, so the caller gets no control
 * back. A message that is not empty puts an error line between the banner and the usage text, and
 * the tone sounds before that line is written.
 */
#include "run/usage_stop.h"

#include <string>

#include "errors/run_ended.h"
#include "screen/program_texts.h"

namespace kestro {
namespace {

constexpr std::uint8_t kUsageAttribute = 3;
constexpr std::uint8_t kErrorLineAttribute = 11;
constexpr int kErrorToneHz = 750;
constexpr int kErrorToneMs = 50;
constexpr std::size_t kMaxErrorLine = 255;

void WriteLine(Console& console, std::string_view text) {
  std::string line(text);
  line += '\n';
  console.Write(line);
}

void SoundErrorTone(const UsageScreenParts& parts) {
  if (!parts.speaker.Audible()) return;
  parts.speaker.ToneOn(kErrorToneHz);
  parts.clock.WaitMs(kErrorToneMs);
  parts.speaker.ToneOff();
}

}  // namespace

void UsageStop(const UsageScreenParts& parts, std::string_view message) {
  Console& console = parts.console;
  console.SetAttribute(kUsageAttribute);
  std::string title = "Kestro ";
  title.append(kVersionText).append(" ").append(kNoticeLine);
  WriteLine(console, title);
  WriteLine(console, kBanner);
  WriteLine(console, "");
  if (!message.empty()) {
    console.SetAttribute(kErrorLineAttribute);
    SoundErrorTone(parts);
    std::string error_line = "Command line error - ";
    error_line.append(message);
    // A message of 300 characters makes 321 with the prefix and is cut to 255; the line end is
    // added afterwards.
    if (error_line.size() > kMaxErrorLine) error_line.resize(kMaxErrorLine);
    WriteLine(console, error_line);
    WriteLine(console, "");
    console.SetAttribute(kUsageAttribute);
  }
  WriteLine(console, "Usage: KESTRO [options]");
  WriteLine(console, "");
  WriteLine(console, "where options are:");
  WriteLine(console, "  /D#  - Trims Activity Log to the specified # of days.");
  WriteLine(console,
            "  /L#  - Trims ACTIVITY.### to the days specified with /D.");
  // The saved attribute has to go back before the throw, as nothing after it in this function
  // runs.
  console.SetAttribute(parts.saved_text_attribute);
  WriteLine(console, "");
  throw RunEnded{kExitStopped};
}

}  // namespace kestro
