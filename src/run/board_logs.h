#ifndef KESTRO_RUN_BOARD_LOGS_H_
#define KESTRO_RUN_BOARD_LOGS_H_

#include <string>
#include <vector>

#include "platform/syscalls.h"
#include "stops/diagnostics.h"

namespace kestro {

// The names of ACTIVITY.001 to ACTIVITY.250 that the current directory
// holds, in number order: every entry of such a name, whatever it is, so
// that a link or a directory of a log's name gets the stop it gets when
// /L# names it.
std::vector<std::string> FindBoardLogs(Syscalls& syscalls);

// The line that says the directory holds none of them.
void ReportNoLog(const Diagnostics& diagnostics);

}  // namespace kestro

#endif  // KESTRO_RUN_BOARD_LOGS_H_
