#ifndef KESTRO_TESTS_SUPPORT_STOP_LINE_H_
#define KESTRO_TESTS_SUPPORT_STOP_LINE_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace kestro::test_support {

// A fixed message without its "ERROR!" and "Program Halted!", as a reader
// of it would cut it: "Renaming ACTIVITY.$$$ to ACTIVITY.001". The
// program takes the core from its table of stops; this is the reference
// that the two forms there agree with.
inline std::string_view MessageCore(std::string_view message) {
  constexpr std::string_view kErrorMark = "ERROR!";
  if (message.starts_with(kErrorMark)) message.remove_prefix(kErrorMark.size());
  for (const std::string_view ending : {"Program Halted!", "Program halted!"}) {
    if (message.ends_with(ending)) message.remove_suffix(ending.size());
  }
  while (message.starts_with(' ')) message.remove_prefix(1);
  while (message.ends_with(' ')) message.remove_suffix(1);
  if (message.ends_with('.')) message.remove_suffix(1);
  return message;
}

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
