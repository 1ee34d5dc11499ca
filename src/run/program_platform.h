#ifndef KESTRO_RUN_PROGRAM_PLATFORM_H_
#define KESTRO_RUN_PROGRAM_PLATFORM_H_

#include <memory>
#include <string>

#include "calendar/calendar.h"
#include "calendar/system_clock.h"
#include "files/syscalls.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "run/kestro_run.h"
#include "run/screen_platform.h"
#include "terminal/fd_console.h"
#include "terminal/interrupt_cleanup.h"
#include "terminal/terminal_environment.h"
#include "trim/proc_holders.h"

namespace kestro {

// The real platform of the process: the clock, the file system, console
// text on standard output and standard error, and, once a run starts to
// trim, its screen (ScreenPlatform). The full screen needs a terminal on
// standard output of at least 80 x 24 that is not "dumb"; on a smaller or
// dumb terminal the run goes on headless, as under cron, and says so in
// one line on standard error.
class ProgramPlatform final : public ScreenSource {
 public:
  explicit ProgramPlatform(const TerminalEnvironment& environment);
  ProgramPlatform(const ProgramPlatform&) = delete;
  ProgramPlatform& operator=(const ProgramPlatform&) = delete;

  RunPlatform run_parts();
  OpenedScreen OpenScreen() override;

 private:
  SystemClock clock_;
  Calendar calendar_;
  PosixSyscalls syscalls_;
  ProcHolders holders_;
  const TerminalEnvironment environment_;
  bool terminal_;
  bool colour_;
  FdConsole console_;
  FdConsole error_console_;
  std::unique_ptr<Speaker> speaker_;
  std::string directory_;
  // Declared before the screen, whose session points to it.
  InterruptCleanup interrupt_cleanup_;
  std::unique_ptr<ScreenPlatform> screen_;
};

// Reads the environment variables that say what the terminal can show, the
// character set of the locale they name, and TERM's terminfo entry.
TerminalEnvironment ReadTerminalEnvironment();

// Opens each of the descriptors 0, 1 and 2 that was closed at start on
// /dev/null, so that no file the run opens takes its number and receives
// what is meant for the terminal. False when /dev/null cannot be opened;
// the run must not go on then.
bool OpenClosedStandardStreams();

}  // namespace kestro

#endif  // KESTRO_RUN_PROGRAM_PLATFORM_H_
