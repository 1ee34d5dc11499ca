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
  // `colour` false: a terminal that shows no colours, or a user who asked
  // for none (NO_COLOR); the text then comes plain.
  FdConsole(int fd, bool is_terminal, bool colour = true);
  std::uint8_t Attribute() const override { return attribute_; }
  void SetAttribute(std::uint8_t attribute) override;
  void Write(std::string_view text) override;
  void NormalCursor() override;
  int FailedWrite() const override { return failed_write_; }

 private:
  void Send(std::string_view bytes);

  int fd_;
  bool is_terminal_;  // escape sequences only go to a terminal
  bool colour_;
  std::uint8_t attribute_ = 0x07;
  int failed_write_ = 0;
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_FD_CONSOLE_H_
