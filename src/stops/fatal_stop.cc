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
  diagnostics_.Report(stop.text.core(), stop.reason);
  if (log_failure.failed()) {
    ErrorLogFailureStop(console_, diagnostics_, log_failure);
    return StopEnds::kTheRun;
  }
  if (ends == StopEnds::kTheLog) {
    ShowTheLogStop(stop.text.message());
    return StopEnds::kTheLog;
  }
  Show(stop.text.message());
  console_.SetAttribute(saved_text_attribute_);
  console_.NormalCursor();
  return StopEnds::kTheRun;
}

// A presentation that runs out of memory is cut short: the record is
// written, and the line on standard error still says it all.
void FatalStopHandler::ShowTheLogStop(std::string_view message) {
  try {
    presentation_.ShowLogStopInErrorWindow(message);
  } catch (const std::bad_alloc&) {
  }
}

void FatalStopHandler::Show(std::string_view message) {
  try {
    if (windows_up_) {
      presentation_.ShowInErrorWindow(message);
    } else {
      console_.Write("\a\n");
      console_.Write(message);
      console_.Write("\n\n");
    }
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace kestro
