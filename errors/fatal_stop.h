#ifndef KESTRO_ERRORS_FATAL_STOP_H_
#define KESTRO_ERRORS_FATAL_STOP_H_

#include <cstdint>
#include <string_view>

#include "calendar/calendar.h"
#include "errors/diagnostics.h"
#include "errors/error_presentation.h"
#include "errors/run_holdings.h"
#include "files/text_file.h"
#include "platform/console.h"
#include "trim/fatal_stopper.h"

namespace kestro {

// The one fatal stop of a run: lets go of the run's files, records the
// message in "kestro.err", releases the directory's lock, shows the message
// (as console text until the windows are up, in the error window from then
// on), says on standard error where and why it stopped (to a console that
// holds the line back while the display is seen), puts the text attribute
// and cursor back and ends with exit code 1. When the error log
// cannot be written, standard error says first why the run stopped, then
// why the record was not written.
class FatalStopHandler final : public FatalStopper {
 public:
  FatalStopHandler(FileLayer& files, Calendar& calendar, Console& console,
                   const Diagnostics& diagnostics,
                   ErrorPresentation& presentation,
                   std::uint8_t saved_text_attribute);

  // From the start screen on, failures are shown in the error window.
  void WindowsAreUp() { windows_up_ = true; }
  // What the stop lets go of, from the moment the run holds it.
  void LetsGoOf(RunHoldings& holdings) { holdings_ = &holdings; }
  // From here on a stop ends only the log being trimmed: its files are let
  // go of and its record written as before, but the lock stays held, the
  // message shows in the error window over the other windows, its line goes
  // to `log_lines` (before the window, as above), and LogEnded is thrown. An
  // error log that cannot be written still ends the whole run.
  void StopOnlyTheLog(const Diagnostics& log_lines) { log_lines_ = &log_lines; }
  // True once FatalStop has begun: a run, or a log, stops once.
  bool stopping() const { return stopping_; }

  [[noreturn]] void FatalStop(const StopText& stop,
                              std::string_view reason) override;

 private:
  FileLayer& files_;
  Calendar& calendar_;
  Console& console_;
  const Diagnostics& diagnostics_;
  ErrorPresentation& presentation_;
  void Present(std::string_view message);
  [[noreturn]] void EndTheLog(const StopText& stop, std::string_view reason);

  std::uint8_t saved_text_attribute_;
  bool windows_up_ = false;
  bool stopping_ = false;
  RunHoldings* holdings_ = nullptr;
  const Diagnostics* log_lines_ = nullptr;
};

}  // namespace kestro

#endif  // KESTRO_ERRORS_FATAL_STOP_H_
