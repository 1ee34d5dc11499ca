#ifndef KESTRO_RUN_KESTRO_RUN_H_
#define KESTRO_RUN_KESTRO_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "platform/console.h"
#include "platform/log_holders.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/syscalls.h"
#include "terminal/interrupt_cleanup.h"

namespace kestro {

// What a run works with, the platform it runs on: real objects in the
// program, fakes in tests.
struct RunPlatform {
  Calendar& calendar;  // made first, so it holds the start-up month and year
  Syscalls& syscalls;
  Console& console;            // standard output
  Console& error_console;      // standard error
  Speaker& speaker;            // the usage screen's tone
  ScreenSource& screens;       // asked only by a run that trims
  std::string_view directory;  // the current directory, as stops name it
  LogHolders& holders;         // who else holds the log open for writing
  // Told what an interrupted trim must do; none in tests that send no
  // signal.
  InterruptCleanup* interrupt_cleanup = nullptr;
};

// One run for the process arguments (without the program name): the usage
// screen, the help or version text, a dry run or a trim. Returns the exit
// code: 0 when the log was replaced or the asked text or report written, 1
// from every stop, when memory ran out, and when text for standard output
// was lost (which standard error then says). Memory gone before the run's
// own values are made throws std::bad_alloc to the caller.
int RunKestro(const std::vector<std::string>& arguments,
              const RunPlatform& parts);

}  // namespace kestro

#endif  // KESTRO_RUN_KESTRO_RUN_H_
