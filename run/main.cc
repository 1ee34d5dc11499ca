#include <unistd.h>

#include <string>
#include <vector>

#include "calendar/clock.h"
#include "errors/error_presentation.h"
#include "run/kestro_run.h"
#include "screen/console.h"
#include "screen/screen.h"
#include "screen/speaker.h"
#include "trim/syscalls.h"

namespace {

// Without a display nothing is drawn; a stop shown in the error window
// writes its message to standard error instead.
class HeadlessScreen final : public kestro::Screen,
                             public kestro::ErrorPresentation {
 public:
  explicit HeadlessScreen(kestro::Console& error_console)
      : error_console_(error_console) {}
  void PrepareScreen() override {}
  std::uint8_t CurrentAttr() const override { return 0x07; }
  bool BuildWindows() override { return true; }
  void ShowStartScreen() override {}
  void DrawLabels() override {}
  void StatusLine(std::string_view) override {}
  void RefreshProgress(const kestro::Progress&) override {}
  void TearDownWindows(std::uint8_t) override {}
  void ShowClosingScreen() override {}
  void ShowInErrorWindow(std::string_view message) override {
    error_console_.Write(std::string(message) + "\n");
  }

 private:
  kestro::Console& error_console_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  kestro::SystemClock clock;
  kestro::PosixSyscalls syscalls;
  kestro::FdConsole console(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
  kestro::FdConsole error_console(STDERR_FILENO, false);
  kestro::SilentSpeaker speaker;
  HeadlessScreen screen(error_console);
  return kestro::RunKestro(
      arguments,
      kestro::RunPlatform{clock, syscalls, console, speaker, screen, screen});
}
