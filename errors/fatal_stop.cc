#include "errors/fatal_stop.h"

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

// The line on standard error comes after the error window has left the
// screen, so that on a terminal it stays below what the run leaves there.
void FatalStopHandler::FatalStop(std::string_view message,
                                 std::string_view reason) {
  WriteErrorLog(files_, calendar_, console_, diagnostics_, message);
  if (windows_up_) {
    presentation_.ShowInErrorWindow(message);
  } else {
    std::string text = "\a\n";
    text.append(message).append("\n\n");
    console_.Write(text);
  }
  diagnostics_.Report(message, reason);
  console_.SetAttribute(saved_text_attribute_);
  console_.NormalCursor();
  throw RunEnded{kExitStopped};
}

}  // namespace kestro
