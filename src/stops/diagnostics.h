#ifndef KESTRO_STOPS_DIAGNOSTICS_H_
#define KESTRO_STOPS_DIAGNOSTICS_H_

#include <string>
#include <string_view>

#include "platform/console.h"

namespace kestro {

inline constexpr std::string_view kProgramName = "kestro";

// The one line that a stop leaves on standard error, as Unix tools word it,
// from its message's core (StopText::core): "kestro: /srv/bbs: Renaming
// ACTIVITY.$$$ to ACTIVITY.001: read-only log". What came from outside
// (the directory's name, a process or file named in the reason) shows its
// control bytes escaped, so that no name can steer the terminal.
std::string DiagnosticLine(std::string_view directory, std::string_view core,
                           std::string_view reason);

// What an interrupted run leaves on standard error, line end included:
// "kestro: /srv/bbs: interrupted; ACTIVITY.001 unchanged".
std::string InterruptedLine(std::string_view directory,
                            std::string_view log_file_name);

// What a run whose standard output lost text leaves on standard error, line
// end included: "kestro: write error: No space left on device", with
// "; ACTIVITY.001 was trimmed" behind it when the trim itself was done.
std::string WriteErrorLine(int code, std::string_view trimmed_log);

// Where the lines go (standard error), and the directory that they name.
struct Diagnostics {
  Console& console;
  std::string_view directory;

  // The line for a stop's core and reason.
  void Report(std::string_view core, std::string_view reason) const;
};

}  // namespace kestro

#endif  // KESTRO_STOPS_DIAGNOSTICS_H_
