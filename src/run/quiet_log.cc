/*
 * Decides from a trim's figures whether its log has gone quiet and words the line that says so;
 * QuietLine asks IsQuiet first, so both go by the same limit.
 */
#include "run/quiet_log.h"

#include "stops/diagnostics.h"

namespace kestro {

bool IsQuiet(const TrimFigures& figures, int quiet_days) {
  // A negative age means no session to measure, which is quiet at any limit; with a limit of 7, an
  // age of 7 is not yet quiet and 8 is.
  return figures.newest_age_days < 0 || figures.newest_age_days > quiet_days;
}

std::optional<std::string> QuietLine(std::string_view directory,
                                     const TrimFigures& figures,
                                     int quiet_days) {
  if (!IsQuiet(figures, quiet_days)) return std::nullopt;
  std::string reason = figures.newest_age_days < 0
                           ? std::string("no session dated on or before today")
                           : "newest session " + figures.newest_session + ", " +
                                 AgeText(figures.newest_age_days);
  reason += " (--quiet-days=" + std::to_string(quiet_days) + ")";
  return DiagnosticLine(directory, figures.log_file_name + " has gone quiet",
                        reason) +
         "\n";
}

}  // namespace kestro
