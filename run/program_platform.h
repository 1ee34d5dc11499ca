#ifndef KESTRO_RUN_PROGRAM_PLATFORM_H_
#define KESTRO_RUN_PROGRAM_PLATFORM_H_

#include <memory>

#include "calendar/calendar.h"
#include "calendar/clock.h"
#include "run/kestro_run.h"
#include "screen/activity_screen.h"
#include "screen/error_window.h"
#include "terminal/fd_console.h"
#include "terminal/terminal_environment.h"
#include "terminal/terminal_events.h"
#include "terminal/terminal_session.h"
#include "toolkit/console.h"
#include "toolkit/display.h"
#include "toolkit/keyboard.h"
#include "toolkit/speaker.h"
#include "toolkit/toolkit.h"
#include "toolkit/video_memory.h"
#include "trim/syscalls.h"

namespace kestro {

// The real platform of the process. With a terminal on standard output the
// screen is drawn there and keys come from standard input; without one (as
// under cron) the same screen code runs on video memory that nothing shows,
// and a stop's message goes to standard error.
class ProgramPlatform {
 public:
  explicit ProgramPlatform(const TerminalEnvironment& environment);
  ~ProgramPlatform();
  ProgramPlatform(const ProgramPlatform&) = delete;
  ProgramPlatform& operator=(const ProgramPlatform&) = delete;

  RunParts run_parts();

 private:
  SystemClock clock_;
  Calendar calendar_;
  PosixSyscalls syscalls_;
  bool terminal_;
  bool colour_;
  FdConsole console_;
  FdConsole error_console_;
  TerminalEvents events_;
  std::unique_ptr<TerminalSession> session_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Speaker> speaker_;
  VideoMemory memory_;
  Toolkit toolkit_;
  ActivityScreen screen_;
  WindowErrorPresentation error_presentation_;
};

// Reads the environment variables that say what the terminal can show.
TerminalEnvironment ReadTerminalEnvironment();

}  // namespace kestro

#endif  // KESTRO_RUN_PROGRAM_PLATFORM_H_
