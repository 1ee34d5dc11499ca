#ifndef KESTRO_RUN_HELD_CONSOLE_H_
#define KESTRO_RUN_HELD_CONSOLE_H_

#include <string>
#include <string_view>

#include "platform/console.h"

namespace kestro {

// Lines for a console that, while the display is seen on the terminal,
// would be written over it: they are held until Release, after the closing
// screen. Where nobody sees the display they go out at once.
class HeldConsole final : public Console {
 public:
  HeldConsole(Console& target, bool hold) : target_(target), hold_(hold) {}

  std::uint8_t Attribute() const override { return target_.Attribute(); }
  void SetAttribute(std::uint8_t) override {}
  void Write(std::string_view text) override;
  void NormalCursor() override {}
  int FailedWrite() const override { return target_.FailedWrite(); }

  // Writes what was held, and from now on writes at once.
  void Release();

 private:
  Console& target_;
  bool hold_;
  std::string held_;
};

}  // namespace kestro

#endif  // KESTRO_RUN_HELD_CONSOLE_H_
