#include "run/request.h"

#include <algorithm>

namespace kestro {
namespace {

constexpr std::string_view kArchiveWord = "--archive";
constexpr std::string_view kArchiveInWord = "--archive=";

struct OptionFlags {
  bool dry_run = false;
  bool verbose = false;
  std::optional<std::string> archive_directory;
};

bool IsHelpWord(std::string_view word) {
  return word == "--help" || word == "-h" || word == "/?";
}

}  // namespace

bool IsOptionWord(std::string_view word) {
  return word.starts_with("--") || word == "-h" || word == "-n" ||
         word == "-v" || word == "/?";
}

Request ReadRequest(const std::vector<std::string>& words) {
  OptionFlags flags;
  std::vector<std::string> switch_words;
  bool any_option = false;
  for (const std::string& word : words) {
    if (!IsOptionWord(word)) {
      switch_words.push_back(word);
      continue;
    }
    any_option = true;
    if (IsHelpWord(word)) return HelpRequest{};
    if (word == "--version") return VersionRequest{};
    if (word == "--dry-run" || word == "-n") {
      flags.dry_run = true;
    } else if (word == "--verbose" || word == "-v") {
      flags.verbose = true;
    } else if (word == kArchiveWord || word.starts_with(kArchiveInWord)) {
      // Without a directory, the log's own.
      std::string_view directory = word;
      directory.remove_prefix(std::min(word.size(), kArchiveInWord.size()));
      if (word != kArchiveWord && directory.empty()) {
        return UsageError{"No directory after --archive="};
      }
      flags.archive_directory.emplace(directory.empty() ? "." : directory);
    } else {
      return InvalidParameter(word);
    }
  }
  CommandLineCheck check = CheckCommandLine(switch_words);
  if (auto* error = std::get_if<UsageError>(&check)) {
    if (error->message.empty() && any_option) return BothParameters();
    return std::move(*error);
  }
  return TrimRequest{std::get<CommandLine>(check), flags.dry_run, flags.verbose,
                     std::move(flags.archive_directory)};
}

}  // namespace kestro
