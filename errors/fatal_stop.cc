#include "errors/fatal_stop.h"

#include <new>
#include <string>

#include "errors/error_log.h"
#include "errors/run_ended.h"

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
void FatalStopHandler::FatalStop(const StopText& stop,
                                 std::string_view reason) {
  stopping_ = true;
  if (holdings_ != nullptr) holdings_->CloseHeldFiles();
  const ErrorLogFailure log_failure =
      WriteErrorLog(files_, calendar_, stop.message());
  // A stop that ends the whole run (an error log that cannot be written
  // ends --all's too) lets the directory go, and waits for no reader.
  if (log_lines_ == nullptr || log_failure.failed()) {
    if (holdings_ != nullptr) holdings_->ReleaseLock();
    console_.StopWaitingForReader();
  }
  if (log_failure.failed()) {
    diagnostics_.Report(stop.core(), reason);
    ErrorLogFailureStop(console_, diagnostics_, log_failure);
  }
  if (log_lines_ != nullptr) EndTheLog(stop, reason);
  diagnostics_.Report(stop.core(), reason);
  Present(stop.message());
  console_.SetAttribute(saved_text_attribute_);
  console_.NormalCursor();
  throw RunEnded{kExitStopped};
}

void FatalStopHandler::EndTheLog(const StopText& stop,
                                 std::string_view reason) {
  log_lines_->Report(stop.core(), reason);
  try {
    presentation_.ShowLogStopInErrorWindow(stop.message());
  } catch (const std::bad_alloc&) {
  }
  stopping_ = false;
  throw LogEnded{};
}

// A presentation that runs out of memory is cut short: the record is
// written, and the line on standard error still says it all.
void FatalStopHandler::Present(std::string_view message) {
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
