#ifndef KESTRO_TESTS_SUPPORT_TOOLKIT_RIG_H_
#define KESTRO_TESTS_SUPPORT_TOOLKIT_RIG_H_

#include <chrono>
#include <cstdint>

#include "support/fake_clock.h"
#include "support/fake_display.h"
#include "support/fake_keyboard.h"
#include "support/fake_speaker.h"
#include "toolkit/attr_pair.h"
#include "toolkit/frame_pacer.h"
#include "toolkit/toolkit.h"
#include "toolkit/video_memory.h"

namespace kestro::test_support {

// Time enough for the next unforced frame to be due.
inline constexpr std::int64_t kFrameMs =
    std::chrono::ceil<std::chrono::milliseconds>(kFrameInterval).count();

// The program's window defaults: body, frame and shadow.
inline constexpr ColourSet kTestColours{
    .body = {0x1F, 0x07}, .frame = {0x1A, 0x07}, .shadow = {0x08, 0x08}};

// A toolkit on fakes, with the screen prepared: 12:00:00 on 14 March 2026.
// Time moves only with waits and Advance, so after the first frame only
// forced frames go out until a test moves the clock by kFrameMs.
struct ToolkitRig {
  explicit ToolkitRig(bool visible = true, bool colour = true, int columns = 80,
                      int rows = 25)
      : display(visible, colour, columns, rows) {
    toolkit.PrepareScreen();
  }

  FakeClock clock{2026, 3, 14};
  FakeDisplay display;
  FakeKeyboard keyboard;
  RecordingSpeaker speaker{&clock};
  VideoMemory memory{80, 25};
  Toolkit toolkit{memory, display, keyboard, speaker, clock};
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_TOOLKIT_RIG_H_
