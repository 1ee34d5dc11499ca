#ifndef KESTRO_RUN_KESTRO_RUN_H_
#define KESTRO_RUN_KESTRO_RUN_H_

#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "errors/error_presentation.h"
#include "screen/screen.h"
#include "toolkit/console.h"
#include "toolkit/speaker.h"
#include "trim/syscalls.h"

namespace kestro {

// What a run works with, the platform it runs on: real objects in the
// program, fakes in tests.
struct RunParts {
  Calendar& calendar;  // made first, so it holds the start-up month and year
  Syscalls& syscalls;
  Console& console;
  Speaker& speaker;
  Screen& screen;
  ErrorPresentation& error_presentation;
};

// One trimming run for the process arguments (without the program name);
// returns the exit code: 0 when the log was replaced, 1 from every stop.
int RunKestro(const std::vector<std::string>& arguments, const RunParts& parts);

}  // namespace kestro

#endif  // KESTRO_RUN_KESTRO_RUN_H_
