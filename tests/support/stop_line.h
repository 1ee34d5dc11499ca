#ifndef KESTRO_TESTS_SUPPORT_STOP_LINE_H_
#define KESTRO_TESTS_SUPPORT_STOP_LINE_H_

#include <filesystem>
#include <string>

#include "errors/diagnostics.h"

namespace kestro::test_support {

// What the real program leaves on standard error when a run in `directory`
// stops with `message`: "kestro: /srv/bbs: Opening ACTIVITY.001: " and
// then the reason, which StopLine takes as well. The directory is named as
// the system gives the current one, without links.
inline std::string StopLinePrefix(const std::filesystem::path& directory,
                                  const std::string& message) {
  return "kestro: " + std::filesystem::canonical(directory).string() + ": " +
         std::string(MessageCore(message)) + ": ";
}

inline std::string StopLine(const std::filesystem::path& directory,
                            const std::string& message,
                            const std::string& reason) {
  return StopLinePrefix(directory, message) + reason + "\n";
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_STOP_LINE_H_
