/*
 * Words the one-line messages a run leaves about a stop, an interruption or lost output. Lines
 * about a directory share the start made by LineStart; only Diagnostics::Report writes to a
 * console, the other functions return strings.
 */
#include "stops/diagnostics.h"

#include <cstring>

#include "files/visible_text.h"

namespace kestro {
namespace {

// "kestro: " and the directory, shown with its control bytes escaped.
std::string LineStart(std::string_view directory) {
  std::string line(kProgramName);
  line += ": ";
  line += VisibleText(directory);
  return line;
}

}  // namespace

// Returned without a line end, unlike the two functions below; Report adds it.
std::string DiagnosticLine(std::string_view directory, std::string_view core,
                           std::string_view reason) {
  std::string line = LineStart(directory);
  // The reason may name a process, a file or a log's bytes.
  line.append(": ")
      .append(VisibleText(core))
      .append(": ")
      .append(VisibleText(reason));
  return line;
}

std::string InterruptedLine(std::string_view directory,
                            std::string_view log_file_name) {
  std::string line = LineStart(directory);
  line.append(": interrupted; ").append(log_file_name).append(" unchanged\n");
  return line;
}

// `code` is an errno value. An empty `trimmed_log` means no trim to mention, and the line ends
// after the system's error text.
std::string WriteErrorLine(int code, std::string_view trimmed_log) {
  std::string line(kProgramName);
  line.append(": write error: ").append(std::strerror(code));
  if (!trimmed_log.empty()) {
    line.append("; ").append(trimmed_log).append(" was trimmed");
  }
  return line + "\n";
}

void Diagnostics::Report(std::string_view core, std::string_view reason) const {
  console.Write(DiagnosticLine(directory, core, reason) + "\n");
}

}  // namespace kestro
