#ifndef KESTRO_TESTS_SUPPORT_RECORDING_SCREEN_H_
#define KESTRO_TESTS_SUPPORT_RECORDING_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_presentation.h"
#include "platform/screen.h"

namespace kestro::test_support {

// Records every screen call of a run, in order, as readable lines:
// "StatusLine Opening ACTIVITY.001 for trimming.", "Refresh 2 1 1 07/30/91
// 00/00/00 07/30/91" (read, trimmed, written, then the three date texts),
// "Waiting <text>", "StillWaiting <seconds>", "ErrorWindow <message>",
// "LogErrorWindow <message>" (a stop of one of several logs), and
// the bare names of the other calls. As a screen source it hands out itself
// and records nothing.
class RecordingScreen final : public Screen,
                              public ErrorPresentation,
                              public ScreenSource {
 public:
  OpenedScreen OpenScreen() override { return OpenedScreen{*this, *this}; }
  void PrepareScreen() override { events.push_back("PrepareScreen"); }
  bool BuildWindows() override {
    events.push_back("BuildWindows");
    return build_windows_succeeds;
  }
  void ShowStartScreen() override { events.push_back("ShowStartScreen"); }
  void DrawLabels() override { events.push_back("DrawLabels"); }
  void ClearProgress() override { events.push_back("ClearProgress"); }
  void StatusLine(std::string_view text) override {
    events.push_back("StatusLine " + std::string(text));
  }
  void RefreshProgress(const Progress& p) override {
    events.push_back(RefreshEvent(p));
    refreshes.push_back(p);
  }
  void Waiting(std::string_view text) override {
    events.push_back("Waiting " + std::string(text));
  }
  void StillWaiting(int seconds) override {
    events.push_back("StillWaiting " + std::to_string(seconds));
  }
  void TearDownWindows(std::uint8_t attribute) override {
    events.push_back("TearDownWindows " + std::to_string(attribute));
  }
  void ShowClosingScreen() override { events.push_back("ShowClosingScreen"); }
  void ShowInErrorWindow(std::string_view message) override {
    events.push_back("ErrorWindow " + std::string(message));
  }
  void ShowLogStopInErrorWindow(std::string_view message) override {
    events.push_back("LogErrorWindow " + std::string(message));
  }

  static std::string RefreshEvent(const Progress& p) {
    return "Refresh " + std::to_string(p.lines_read) + " " +
           std::to_string(p.lines_trimmed) + " " +
           std::to_string(p.lines_written) + " " + p.activity_starts_date +
           " " + p.new_log_starts_date + " " + p.currently_reading_date;
  }

  bool build_windows_succeeds = true;
  std::vector<std::string> events;
  // The values of each refresh, as they came.
  std::vector<Progress> refreshes;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_RECORDING_SCREEN_H_
