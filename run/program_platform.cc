#include "run/program_platform.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "terminal/terminal_colour.h"
#include "terminal/terminal_display.h"
#include "terminal/terminal_keyboard.h"
#include "terminal/terminal_speaker.h"

namespace kestro {
namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::unique_ptr<Display> MakeDisplay(bool terminal, bool colour,
                                     TerminalEvents& events) {
  if (!terminal) return std::make_unique<NullDisplay>();
  return std::make_unique<TerminalDisplay>(STDOUT_FILENO, colour, &events);
}

}  // namespace

TerminalEnvironment ReadTerminalEnvironment() {
  TerminalEnvironment environment;
  environment.term = Variable("TERM");
  environment.no_color = Variable("NO_COLOR");
  environment.terminfo = Variable("TERMINFO");
  environment.home = Variable("HOME");
  return environment;
}

ProgramPlatform::ProgramPlatform(const TerminalEnvironment& environment)
    : calendar_(clock_),
      terminal_(isatty(STDOUT_FILENO) == 1),
      colour_(TerminalHasColour(environment)),
      console_(STDOUT_FILENO, terminal_, colour_),
      error_console_(STDERR_FILENO, false),
      session_(terminal_ ? std::make_unique<TerminalSession>(
                               STDIN_FILENO, STDOUT_FILENO, events_)
                         : nullptr),
      display_(MakeDisplay(terminal_, colour_, events_)),
      keyboard_(terminal_
                    ? std::unique_ptr<Keyboard>(
                          std::make_unique<TerminalKeyboard>(STDIN_FILENO))
                    : std::make_unique<NoKeyboard>()),
      speaker_(terminal_ ? std::unique_ptr<Speaker>(
                               std::make_unique<ConsoleSpeaker>(STDOUT_FILENO))
                         : std::make_unique<SilentSpeaker>()),
      memory_(display_->Columns(), display_->Rows()),
      toolkit_(memory_, *display_, *keyboard_, *speaker_, clock_),
      screen_(toolkit_, console_, &error_console_),
      error_presentation_(screen_, toolkit_, calendar_,
                          terminal_ ? nullptr : &error_console_) {
  // A write past the file size limit then fails like one to a full disk,
  // and the run reports it, instead of the process dying unannounced.
  signal(SIGXFSZ, SIG_IGN);
  if (session_) session_->Enter();
}

ProgramPlatform::~ProgramPlatform() {
  if (session_) session_->Leave();
}

RunParts ProgramPlatform::run_parts() {
  return RunParts{calendar_, syscalls_, console_,
                  *speaker_, screen_,   error_presentation_};
}

}  // namespace kestro
