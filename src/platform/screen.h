#ifndef KESTRO_PLATFORM_SCREEN_H_
#define KESTRO_PLATFORM_SCREEN_H_

#include <cstdint>
#include <string_view>

#include "platform/error_presentation.h"
#include "platform/trim_listener.h"

namespace kestro {

// The run's whole screen: the three windows, the start and closing screens,
// the labels, the status line and the progress fields. The log stages only
// talk to it; nothing comes back but BuildWindows' answer.
class Screen : public TrimListener {
 public:
  // Re-reads the display; nothing is drawn.
  virtual void PrepareScreen() = 0;

  // Creates the three windows off screen. False when one cannot be created.
  virtual bool BuildWindows() = 0;
  virtual void ShowStartScreen() = 0;
  virtual void DrawLabels() = 0;
  void PassStarts() final { DrawLabels(); }
  // Blanks the date and counter fields, so that the next of several logs
  // does not show its figures over the last one's.
  virtual void ClearProgress() = 0;
  virtual void TearDownWindows(std::uint8_t saved_text_attribute) = 0;
  virtual void ShowClosingScreen() = 0;
};

// The screen of a trimming run and how its fatal stop shows a message;
// `seen` when it is drawn on a terminal, where no other text may cross it.
struct OpenedScreen {
  Screen& screen;
  ErrorPresentation& error_presentation;
  bool seen = false;
};

// Sets the display up when a run starts to trim, and not before: the usage
// screen, the help and version texts and a dry run leave the terminal as
// it is.
class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // Called once a run.
  virtual OpenedScreen OpenScreen() = 0;
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_SCREEN_H_
