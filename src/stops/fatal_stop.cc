#include "stops/fatal_stop.h"

#include <new>
#include <string>

#include "stops/error_log.h"

namespace kestro {

FatalStopHandler::FatalStopHandler(FileLayer& files, Calendar& calendar,
                                   Console& console,
                                   const Diagnostics& diagnostics,
                                   ErrorPresentation& presentation,
                                   std::uint8_t saved_text_attribute)
    : files_(files),
      calendar_(calendar),
      console_(console),
      diagnostics_(diagnostics),
      presentation_(presentation),
      saved_text_attribute_(saved_text_attribute) {}

// The line on standard error is said before the error window shows: while
// the display is on the terminal, standard error holds it back until the
// windows are down, so that it stays below what the run leaves there, and a
// signal during the countdown still writes it.
StopEnds FatalStopHandler::Present(const Stop& stop) {
  if (holdings_ != nullptr) holdings_->CloseHeldFiles();
  const ErrorLogFailure log_failure =
      WriteErrorLog(files_, calendar_, stop.text.message());
  // An error log that cannot be written ends --all's run too.
  const StopEnds ends = log_failure.failed() ? StopEnds::kTheRun : stop.ends;
  // A stop that ends the whole run lets the directory go, and waits for no
  // reader.
  if (ends == StopEnds::kTheRun) {
    if (holdings_ != nullptr) holdings_->ReleaseLock();
    console_.StopWaitingForReader();
  }
  if (stop.line.empty()) {
    diagnostics_.Report(stop.text.core(), stop.reason);
  } else {
    diagnostics_.console.Write(stop.line);
  }
  Show(stop, ends, log_failure);
  if (ends == StopEnds::kTheLog) return StopEnds::kTheLog;
  if (!log_failure.failed()) console_.SetAttribute(saved_text_attribute_);
  console_.NormalCursor();
  return StopEnds::kTheRun;
}

// Memory that runs out while the stop is shown cuts the showing short (the
// window needs memory that the run may no longer have): the record and the
// line on standard error are out by then, and the terminal is put back all
// the same.
void FatalStopHandler::Show(const Stop& stop, StopEnds ends,
                            const ErrorLogFailure& log_failure) {
  try {
    if (log_failure.failed()) {
      ErrorLogFailureStop(console_, diagnostics_, log_failure);
    } else if (ends == StopEnds::kTheLog) {
      presentation_.ShowLogStopInErrorWindow(stop.text.message());
    } else if (windows_up_) {
      presentation_.ShowInErrorWindow(stop.text.message());
    } else {
      console_.Write("\a\n");
      console_.Write(stop.text.message());
      console_.Write("\n\n");
    }
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace kestro
