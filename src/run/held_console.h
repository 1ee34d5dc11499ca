#ifndef KESTRO_RUN_HELD_CONSOLE_H_
#define KESTRO_RUN_HELD_CONSOLE_H_

#include <string>
#include <string_view>

#include "platform/console.h"
#include "terminal/interrupt_cleanup.h"

namespace kestro {

// Lines for a console that, while the display is seen on the terminal,
// would be written over it: they are held until Release, after the closing
// screen. Where nobody sees the display they go out at once. With
// `interrupt_cleanup`, a signal that ends the run meanwhile writes what is
// held, so that no line the run said is lost.
class HeldConsole final : public Console {
 public:
  HeldConsole(Console& target, bool hold,
              InterruptCleanup* interrupt_cleanup = nullptr)
      : target_(target), hold_(hold), interrupt_cleanup_(interrupt_cleanup) {}
  ~HeldConsole() override;
  HeldConsole(const HeldConsole&) = delete;
  HeldConsole& operator=(const HeldConsole&) = delete;

  std::uint8_t Attribute() const override { return target_.Attribute(); }
  void SetAttribute(std::uint8_t) override {}
  void Write(std::string_view text) override;
  void NormalCursor() override {}
  int FailedWrite() const override { return target_.FailedWrite(); }
  void StopWaitingForReader() override { target_.StopWaitingForReader(); }

  // Writes what was held, and from now on writes at once.
  void Release();

 private:
  void ShareWithCleanup();

  Console& target_;
  bool hold_;
  InterruptCleanup* interrupt_cleanup_;
  std::string held_;
};

}  // namespace kestro

#endif  // KESTRO_RUN_HELD_CONSOLE_H_
