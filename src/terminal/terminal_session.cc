#include "terminal/terminal_session.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>

#include "terminal/terminal_output.h"
#include "terminal/terminal_signals.h"
#include "terminal/terminal_speaker.h"

namespace kestro {
namespace {

// A signal handler has no other way to the session that holds the terminal;
// only one session can hold it, so this is the program's only such pointer.
std::atomic<TerminalSession*> active_session{nullptr};
static_assert(std::atomic<TerminalSession*>::is_always_lock_free);

// Default colours and a visible cursor.
constexpr std::string_view kRestoreBytes = "\x1b[0m\x1b[?25h";
// The whole screen blank (in the default colours, which Restore has put
// back), the cursor at its top.
constexpr std::string_view kClearBytes = "\x1b[H\x1b[2J";

void SetDefaultAction(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
}

// The signals that mean "stop this run": a user's Ctrl-C, a shutdown, a
// lost terminal.
bool IsInterrupt(int signal_number) {
  return signal_number == SIGINT || signal_number == SIGTERM ||
         signal_number == SIGHUP;
}

void SetBlocked(int signal_number, bool blocked) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &only, nullptr);
}

}  // namespace

TerminalSession::TerminalSession(int input_fd, int output_fd,
                                 TerminalEvents& events,
                                 std::string charset_exit)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      events_(events),
      charset_exit_(std::move(charset_exit)) {
  for (int signal_number : EndingSignals()) {
    handlers_.push_back({signal_number, OnEndingSignal, {}, false});
  }
  handlers_.push_back({SIGTSTP, OnStopSignal, {}, false});
  handlers_.push_back({SIGCONT, OnContinue, {}, false});
  handlers_.push_back({SIGWINCH, OnResize, {}, false});
  sigemptyset(&handled_);
  for (const Handler& handler : handlers_) {
    sigaddset(&handled_, handler.signal_number);
  }
}

TerminalSession::~TerminalSession() { Leave(); }

bool TerminalSession::Enter() {
  if (entered_) return true;
  TerminalSession* expected = nullptr;
  if (!active_session.compare_exchange_strong(expected, this)) return false;
  has_modes_ =
      ::isatty(input_fd_) == 1 && ::tcgetattr(input_fd_, &found_modes_) == 0;
  display_modes_ = found_modes_;
  display_modes_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  display_modes_.c_cc[VMIN] = 1;
  display_modes_.c_cc[VTIME] = 0;
  output_is_terminal_ = ::isatty(output_fd_) == 1;
  has_tone_ = ConsoleToneAvailable(output_fd_);
  entered_ = true;
  InstallHandlers();
  ApplyModes();
  return true;
}

void TerminalSession::Leave() {
  if (!entered_) return;
  // A signal that comes now waits until the terminal is back and the
  // previous handlers are in place, and then acts as it would have.
  sigset_t previous_mask;
  pthread_sigmask(SIG_BLOCK, &handled_, &previous_mask);
  Restore();
  RemoveHandlers();
  entered_ = false;
  active_session.store(nullptr);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

void TerminalSession::InstallHandlers() {
  for (Handler& handler : handlers_) {
    handler.installed = false;
    if (sigaction(handler.signal_number, nullptr, &handler.previous) != 0) {
      continue;
    }
    // A signal the program was started to ignore (nohup, a background
    // job) stays ignored.
    const bool only_tells =
        handler.function == OnContinue || handler.function == OnResize;
    if (handler.previous.sa_handler == SIG_IGN && !only_tells) continue;
    struct sigaction action {};
    action.sa_handler = handler.function;
    action.sa_mask = handled_;
    action.sa_flags = SA_RESTART;
    handler.installed = sigaction(handler.signal_number, &action, nullptr) == 0;
  }
}

void TerminalSession::RemoveHandlers() {
  for (Handler& handler : handlers_) {
    if (!handler.installed) continue;
    handler.installed = false;
    struct sigaction current {};
    if (sigaction(handler.signal_number, nullptr, &current) != 0) continue;
    // Someone else's handler, set after ours, stays.
    if ((current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == handler.function) {
      sigaction(handler.signal_number, &handler.previous, nullptr);
    }
  }
}

void TerminalSession::Restore() const {
  if (output_is_terminal_) {
    WriteFully(output_fd_, charset_exit_);
    WriteFully(output_fd_, kRestoreBytes);
  }
  if (has_tone_) SilenceConsoleTone(output_fd_);
  if (has_modes_) ::tcsetattr(input_fd_, TCSANOW, &found_modes_);
}

void TerminalSession::ClearDrawnScreen() const {
  if (output_is_terminal_ && events_.ScreenDrawn()) {
    WriteFully(output_fd_, kClearBytes);
  }
}

void TerminalSession::ApplyModes() const {
  if (has_modes_) ::tcsetattr(input_fd_, TCSANOW, &display_modes_);
}

// Whatever ends the run, the display goes first, so that the lines that
// follow stand alone below it and the shell's prompt after them.
void TerminalSession::OnEndingSignal(int signal_number) {
  const TerminalSession* session = active_session.load();
  const InterruptCleanup* cleanup =
      session != nullptr ? session->interrupt_cleanup_.load() : nullptr;
  const bool interrupt = cleanup != nullptr && IsInterrupt(signal_number);
  if (interrupt) {
    cleanup->RemoveUnfinishedFile();
    cleanup->RemoveLockFile();
  }
  if (session != nullptr) {
    session->Restore();
    session->ClearDrawnScreen();
  }
  if (cleanup != nullptr) cleanup->WriteHeldLines();
  if (interrupt) cleanup->WriteLine();
  SetDefaultAction(signal_number);
  raise(signal_number);
  SetBlocked(signal_number, false);  // the program dies here
}

void TerminalSession::OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  const TerminalSession* session = active_session.load();
  if (session != nullptr) session->Restore();
  struct sigaction ours {};
  sigaction(signal_number, nullptr, &ours);
  SetDefaultAction(signal_number);
  raise(signal_number);
  SetBlocked(signal_number, false);  // the program stops here
  SetBlocked(signal_number, true);
  sigaction(signal_number, &ours, nullptr);
  // A stop that did not happen (an orphaned process group) sends no
  // SIGCONT, so the modes are taken again here as well.
  if (session != nullptr) {
    session->ApplyModes();
    session->events_.RequestRedraw();
  }
  errno = saved_errno;
}

void TerminalSession::OnContinue(int) {
  const int saved_errno = errno;
  if (const TerminalSession* session = active_session.load()) {
    session->ApplyModes();
    session->events_.RequestRedraw();
  }
  errno = saved_errno;
}

void TerminalSession::OnResize(int) {
  if (const TerminalSession* session = active_session.load()) {
    session->events_.RequestRedraw();
  }
}

}  // namespace kestro
