#ifndef KESTRO_ERRORS_FATAL_STOP_H_
#define KESTRO_ERRORS_FATAL_STOP_H_

#include <cstdint>
#include <string_view>

#include "calendar/calendar.h"
#include "errors/diagnostics.h"
#include "errors/error_presentation.h"
#include "toolkit/console.h"
#include "trim/fatal_stopper.h"
#include "trim/text_file.h"

namespace kestro {

// The one fatal stop of a run: records the message in "kestro.err", shows
// it (as console text until the windows are up, in the error window from
// then on), says on standard error where and why it stopped, puts the text
// attribute and cursor back and ends with exit code 1.
class FatalStopHandler final : public FatalStopper {
 public:
  FatalStopHandler(FileLayer& files, Calendar& calendar, Console& console,
                   const Diagnostics& diagnostics,
                   ErrorPresentation& presentation,
                   std::uint8_t saved_text_attribute);

  // From the start screen on, failures are shown in the error window.
  void WindowsAreUp() { windows_up_ = true; }

  [[noreturn]] void FatalStop(std::string_view message,
                              std::string_view reason) override;

 private:
  FileLayer& files_;
  Calendar& calendar_;
  Console& console_;
  const Diagnostics& diagnostics_;
  ErrorPresentation& presentation_;
  std::uint8_t saved_text_attribute_;
  bool windows_up_ = false;
};

}  // namespace kestro

#endif  // KESTRO_ERRORS_FATAL_STOP_H_
