#ifndef KESTRO_TERMINAL_TERMINAL_SESSION_H_
#define KESTRO_TERMINAL_TERMINAL_SESSION_H_

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <string>
#include <vector>

#include "terminal/interrupt_cleanup.h"
#include "terminal/terminal_events.h"

namespace kestro {

// The descriptors of a session without a terminal (the run is headless): it
// only handles the signals, and puts back nothing.
inline constexpr int kNoTerminal = -1;

// The terminal's modes while the display is up: keys arrive one at a time
// and are not echoed (output processing stays on). Whatever ends the program
// leaves the terminal as it was found: Leave or the destructor after a run
// or a stop; after SIGINT, SIGTERM, SIGHUP, SIGQUIT or any other signal that
// ends a process, the terminal is put back and the program then dies of the
// signal; a display still on the screen is cleared first. SIGTSTP puts the
// terminal back before the program stops, SIGCONT takes the modes again and
// asks for a new screen, as SIGWINCH does. Input is never flushed, so a key
// that ended a wait is still there for the shell. SIGINT, SIGTERM and
// SIGHUP first have the interrupt cleanup, when one is set, remove its
// file, and write its line once the terminal is back; every ending signal
// has it write the lines it holds back first.
class TerminalSession {
 public:
  // `charset_exit` (TerminalGlyphs::exit_alternate) is sent first whenever
  // the terminal is put back, so that a frame cut off by a signal never
  // leaves it in the alternate character set.
  TerminalSession(int input_fd, int output_fd, TerminalEvents& events,
                  std::string charset_exit = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // False when another session holds the terminal.
  bool Enter();
  void Leave();

  // Null for none. The cleanup must outlive the session, or be unset first.
  void SetInterruptCleanup(const InterruptCleanup* cleanup) {
    interrupt_cleanup_.store(cleanup);
  }

 private:
  struct Handler {
    int signal_number;
    void (*function)(int);
    struct sigaction previous;
    bool installed;
  };

  static void OnEndingSignal(int signal_number);
  static void OnStopSignal(int signal_number);
  static void OnContinue(int signal_number);
  static void OnResize(int signal_number);

  void InstallHandlers();
  void RemoveHandlers();
  // All async-signal-safe.
  void Restore() const;
  // Takes a display that has drawn on the terminal off it.
  void ClearDrawnScreen() const;
  void ApplyModes() const;

  int input_fd_;
  int output_fd_;
  TerminalEvents& events_;
  const std::string charset_exit_;
  bool entered_ = false;
  bool has_modes_ = false;  // the input is a terminal
  bool output_is_terminal_ = false;
  bool has_tone_ = false;
  termios found_modes_{};
  termios display_modes_{};
  std::vector<Handler> handlers_;
  std::atomic<const InterruptCleanup*> interrupt_cleanup_{nullptr};
  // Every handled signal, blocked while one of the handlers runs, so that
  // one never runs inside another.
  sigset_t handled_{};
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_SESSION_H_
