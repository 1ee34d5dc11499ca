#include "errors/fatal_stop.h"

#include <string>

#include "errors/error_log.h"
#include "errors/run_ended.h"

namespace kestro {

FatalStopHandler::FatalStopHandler(FileLayer& files, Calendar& calendar,
                                   Console& console,
                                   ErrorPresentation& presentation,
                                   std::uint8_t saved_text_attribute)
    : files_(files),
      calendar_(calendar),
      console_(console),
      presentation_(presentation),
      saved_text_attribute_(saved_text_attribute) {}

void FatalStopHandler::FatalStop(std::string_view message) {
  WriteErrorLog(files_, calendar_, console_, message);
  if (windows_up_) {
    presentation_.ShowInErrorWindow(message);
  } else {
    std::string text = "\a\n";
    text.append(message).append("\n\n");
    console_.Write(text);
  }
  console_.SetAttribute(saved_text_attribute_);
  console_.NormalCursor();
  throw RunEnded{kExitStopped};
}

}  // namespace kestro
