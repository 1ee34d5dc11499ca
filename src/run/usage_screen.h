#ifndef KESTRO_RUN_USAGE_SCREEN_H_
#define KESTRO_RUN_USAGE_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/speaker.h"

namespace kestro {

// What the usage screen needs: console text, the speaker for the error tone
// and the clock to time it.
struct UsageScreenDevices {
  Console& console;
  Speaker& speaker;
  Clock& clock;
  std::uint8_t saved_text_attribute;
};

// Writes the usage screen, with "Command line error - " and `message` when
// the message is not empty. The exit code the run ends with, 1.
int UsageStop(const UsageScreenDevices& devices, std::string_view message);

// What a usage error leaves on standard error, as GNU tools word it:
// "kestro: Both parameters must be specified!" and "Try 'kestro --help'.",
// each with its line end. Control characters of a typed word show as "?".
std::string UsageErrorLines(std::string_view message);

// The usage screen without an error line, followed by the options of a Unix
// tool and examples: what --help asks for.
void ShowHelp(const UsageScreenDevices& devices);

// "kestro 3.01" and the licence line: what --version asks for.
void ShowVersion(Console& console);

}  // namespace kestro

#endif  // KESTRO_RUN_USAGE_SCREEN_H_
