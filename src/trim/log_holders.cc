/*
 * Words what is known of a log's holders as bare phrases that callers build into longer messages.
 */
#include "trim/log_holders.h"

namespace kestro {

std::string UnseenProcesses(const HolderVisibility& visibility) {
  // This reason stands alone; the other two fields are then not consulted.
  if (!visibility.process_list_read) return "the process list cannot be read";
  std::string text;
  if (visibility.others_hidden) text = "other users' processes are hidden";
  if (visibility.unseen_processes > 0) {
    // The separator goes in only behind the first finding, as in "other users' processes are
    // hidden; 1 process cannot be looked into".
    if (!text.empty()) text += "; ";
    text += std::to_string(visibility.unseen_processes) +
            (visibility.unseen_processes == 1 ? " process" : " processes") +
            " cannot be looked into";
  }
  return text;
}

std::string HolderName(const LogHolder& holder) {
  return "PID " + std::to_string(holder.pid) + " (" + holder.program + ")";
}

}  // namespace kestro
