#ifndef KESTRO_STOPS_FATAL_STOP_H_
#define KESTRO_STOPS_FATAL_STOP_H_

#include <cstdint>
#include <string_view>

#include "calendar/calendar.h"
#include "files/text_file.h"
#include "platform/console.h"
#include "platform/error_presentation.h"
#include "platform/run_holdings.h"
#include "platform/stop_presenter.h"
#include "stops/diagnostics.h"
#include "stops/error_log.h"
#include "trim/stop.h"

namespace kestro {

// How a trimming run says a stop: lets go of the run's files, records the
// message in "kestro.err", releases the directory's lock when the stop
// ends the run, shows the message (as console text until the windows are
// up, in the error window from then on), says on standard error where and
// why it stopped (to a console that holds the line back while the display
// is seen), and, for a stop that ends the run, puts the text attribute and
// cursor back. When the error log cannot be written, standard error says
// first why the run stopped, then why the record was not written, and the
// whole run ends.
class FatalStopHandler final : public StopPresenter {
 public:
  FatalStopHandler(FileLayer& files, Calendar& calendar, Console& console,
                   const Diagnostics& diagnostics,
                   ErrorPresentation& presentation,
                   std::uint8_t saved_text_attribute);

  // From the start screen on, failures are shown in the error window.
  void WindowsAreUp() { windows_up_ = true; }
  // What the stop lets go of, from the moment the run holds it.
  void LetsGoOf(RunHoldings& holdings) { holdings_ = &holdings; }

  // A stop that ends only the log: its files are let go of and its record
  // written as for the run's, but the lock stays held, and the message shows
  // in the error window over the other windows, which stay.
  StopEnds Present(const Stop& stop) override;

 private:
  void Show(const Stop& stop, StopEnds ends,
            const ErrorLogFailure& log_failure);

  FileLayer& files_;
  Calendar& calendar_;
  Console& console_;
  const Diagnostics& diagnostics_;
  ErrorPresentation& presentation_;
  std::uint8_t saved_text_attribute_;
  bool windows_up_ = false;
  RunHoldings* holdings_ = nullptr;
};

}  // namespace kestro

#endif  // KESTRO_STOPS_FATAL_STOP_H_
