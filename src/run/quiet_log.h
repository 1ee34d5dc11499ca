#ifndef KESTRO_RUN_QUIET_LOG_H_
#define KESTRO_RUN_QUIET_LOG_H_

#include <optional>
#include <string>
#include <string_view>

#include "run/trim_report.h"

namespace kestro {

// A node whose modem died writes nothing, and every trim of its log still
// succeeds: with --quiet-days=N a log whose newest session is older than N
// days, or that holds no session dated on or before today, has gone quiet.
bool IsQuiet(const TrimFigures& figures, int quiet_days);

// The line on standard error that names a quiet log, line end included:
// "kestro: /srv/bbs: ACTIVITY.007 has gone quiet: newest session 12/12/26,
// 23 days ago (--quiet-days=7)"; none for a log that has not.
std::optional<std::string> QuietLine(std::string_view directory,
                                     const TrimFigures& figures,
                                     int quiet_days);

}  // namespace kestro

#endif  // KESTRO_RUN_QUIET_LOG_H_
