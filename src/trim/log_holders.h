#ifndef KESTRO_TRIM_LOG_HOLDERS_H_
#define KESTRO_TRIM_LOG_HOLDERS_H_

#include <string>

#include "files/watched_file.h"
#include "platform/log_holders.h"

namespace kestro {

// What a look could not see, in words for a report; empty when it saw
// every process.
std::string UnseenProcesses(const HolderVisibility& visibility);

// "PID 4242 (dosemu)".
std::string HolderName(const LogHolder& holder);

}  // namespace kestro

#endif  // KESTRO_TRIM_LOG_HOLDERS_H_
