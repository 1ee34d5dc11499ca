/*
 * Looks for the board's logs by probing each possible name in turn, and words the report for when
 * there are none.
 */
#include "run/board_logs.h"

#include <sys/stat.h>

#include "run/command_line.h"

namespace kestro {

std::vector<std::string> FindBoardLogs(Syscalls& syscalls) {
  std::vector<std::string> names;
  for (int number = kFirstLogNumber; number <= kLastLogNumber; ++number) {
    std::string name = LogFileNameFor(number);
    struct stat status;
    // Lstat does not follow links, so a dangling one counts too.
    if (syscalls.Lstat(name.c_str(), &status) == 0) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

void ReportNoLog(const Diagnostics& diagnostics) {
  diagnostics.Report("No activity log found",
                     "none of ACTIVITY.001 to ACTIVITY.250 is here");
}

}  // namespace kestro
