#include "run/program_platform.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "stops/diagnostics.h"
#include "terminal/display_choice.h"
#include "terminal/locale_codeset.h"
#include "terminal/terminal_colour.h"
#include "terminal/terminal_glyphs.h"
#include "terminal/terminal_speaker.h"
#include "terminal/terminfo_entry.h"

namespace kestro {
namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The directory that a stop's line names; "." when it cannot be told (it
// was removed, or a parent cannot be read).
std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string(".") : path.string();
}

}  // namespace

bool OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is the one just found closed.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened == fd) continue;
    const std::string line = std::string(kProgramName) +
                             ": /dev/null: " + std::strerror(errno) + "\n";
    if (opened >= 0) ::close(opened);
    // Reaches standard error only when that is open; nothing else can.
    [[maybe_unused]] const ssize_t ignored =
        ::write(STDERR_FILENO, line.data(), line.size());
    return false;
  }
  return true;
}

TerminalEnvironment ReadTerminalEnvironment() {
  TerminalEnvironment environment;
  environment.term = Variable("TERM");
  environment.no_color = Variable("NO_COLOR");
  if (environment.term) environment.terminfo = LoadTerminfo(*environment.term);
  environment.codeset = LocaleCodeset();
  return environment;
}

ProgramPlatform::ProgramPlatform(const TerminalEnvironment& environment)
    : calendar_(clock_),
      environment_(environment),
      terminal_(isatty(STDOUT_FILENO) == 1),
      colour_(TerminalHasColour(environment)),
      console_(STDOUT_FILENO, terminal_, colour_),
      // Standard error never carries the run's result, only what it says
      // while it waits or stops: a reader that takes nothing (a pipe that
      // nobody reads) loses the text, and the run keeps its bound.
      // kestro.err still has every stop's record.
      error_console_(STDERR_FILENO, false, false, FdConsole::kStoppingBoundMs),
      speaker_(terminal_ ? std::unique_ptr<Speaker>(
                               std::make_unique<ConsoleSpeaker>(STDOUT_FILENO))
                         : std::make_unique<SilentSpeaker>()),
      directory_(CurrentDirectory()) {
  // A write past the file size limit then fails like one to a full disk,
  // and a write to a pipe that nobody reads any more fails with EPIPE: the
  // run reports either, instead of dying unannounced.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

RunPlatform ProgramPlatform::run_parts() {
  return RunPlatform{calendar_,      syscalls_, console_,
                     error_console_, *speaker_, *this,
                     directory_,     holders_,  &interrupt_cleanup_};
}

OpenedScreen ProgramPlatform::OpenScreen() {
  if (!screen_) {
    const DisplayChoice choice = ChooseDisplay(
        terminal_, TerminalSizeOf(STDOUT_FILENO), environment_.term);
    if (!choice.why_not.empty()) {
      error_console_.Write(std::string(kProgramName) + ": " + choice.why_not +
                           ": running without the display\n");
    }
    const TerminalGlyphs glyphs = choice.full_screen
                                      ? ChooseTerminalGlyphs(environment_)
                                      : TerminalGlyphs::Ascii();
    screen_ = std::make_unique<ScreenPlatform>(
        choice.full_screen, colour_, glyphs, clock_, calendar_, console_,
        error_console_, *speaker_, &interrupt_cleanup_);
  }
  return screen_->opened();
}

}  // namespace kestro
