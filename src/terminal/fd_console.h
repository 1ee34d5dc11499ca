#ifndef KESTRO_TERMINAL_FD_CONSOLE_H_
#define KESTRO_TERMINAL_FD_CONSOLE_H_

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace kestro {

// Console text on a file descriptor (standard output). Attributes become
// colours only when the descriptor is a terminal; 0x07 is the terminal's own
// default colours.
class FdConsole final : public Console {
 public:
  // Text that is the run's result waits as long as its reader does.
  static constexpr int kWaitsForReader = -1;
  // How long other text waits for a reader that takes nothing: what a run
  // says while it waits or stops.
  static constexpr int kStoppingBoundMs = 1000;

  // `colour` false: a terminal that shows no colours, or a user who asked
  // for none (NO_COLOR); the text then comes plain. With `write_bound_ms`,
  // text that the descriptor does not take within that time is dropped
  // (a failed write), and once that happened, later text only goes as far
  // as the descriptor takes it at once, until one goes whole again.
  FdConsole(int fd, bool is_terminal, bool colour = true,
            int write_bound_ms = kWaitsForReader);
  std::uint8_t Attribute() const override { return attribute_; }
  void SetAttribute(std::uint8_t attribute) override;
  void Write(std::string_view text) override;
  void NormalCursor() override;
  int FailedWrite() const override { return failed_write_; }
  void StopWaitingForReader() override;

 private:
  void Send(std::string_view bytes);

  int fd_;
  bool is_terminal_;  // escape sequences only go to a terminal
  bool colour_;
  std::uint8_t attribute_ = 0x07;
  int write_bound_ms_;
  bool blocked_ = false;  // the last text was dropped for want of time
  int failed_write_ = 0;
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_FD_CONSOLE_H_
