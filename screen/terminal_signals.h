#ifndef KESTRO_SCREEN_TERMINAL_SIGNALS_H_
#define KESTRO_SCREEN_TERMINAL_SIGNALS_H_

#include <signal.h>

#include <array>

namespace kestro {

// The signals by which a user ends or stops the program from the terminal
// or from another process.
inline constexpr std::array<int, 5> kTerminalSignals = {SIGINT, SIGTERM, SIGHUP,
                                                        SIGQUIT, SIGTSTP};

// While it lives, the terminal signals wait; they arrive when it ends. For
// steps that must not be split, such as erasing a log and renaming its
// replacement.
class TerminalSignalBlock {
 public:
  TerminalSignalBlock();
  ~TerminalSignalBlock();
  TerminalSignalBlock(const TerminalSignalBlock&) = delete;
  TerminalSignalBlock& operator=(const TerminalSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

[[nodiscard]] inline TerminalSignalBlock BlockTerminalSignals() { return {}; }

}  // namespace kestro

#endif  // KESTRO_SCREEN_TERMINAL_SIGNALS_H_
