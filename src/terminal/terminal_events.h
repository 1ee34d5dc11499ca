#ifndef KESTRO_TERMINAL_TERMINAL_EVENTS_H_
#define KESTRO_TERMINAL_TERMINAL_EVENTS_H_

#include <atomic>

namespace kestro {

// What the terminal's signals tell the display: after a resize, or after the
// program was stopped and continued, the screen must be drawn anew. Set from
// signal handlers, taken by the next frame. And what the display tells the
// handlers: whether it has anything on the screen.
class TerminalEvents {
 public:
  // Async-signal-safe.
  void RequestRedraw() { redraw_.store(true, std::memory_order_relaxed); }
  bool TakeRedrawRequest() { return redraw_.exchange(false); }

  // Whether the terminal shows cells that the display drew, so that a line
  // written at the cursor would land among them. Async-signal-safe.
  void SetScreenDrawn(bool drawn) { drawn_.store(drawn); }
  bool ScreenDrawn() const { return drawn_.load(); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> redraw_{false};
  std::atomic<bool> drawn_{false};
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_TERMINAL_EVENTS_H_
