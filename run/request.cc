#include "run/request.h"

#include <algorithm>

#include "run/directory_option.h"

namespace kestro {
namespace {

constexpr std::string_view kArchiveWord = "--archive";
constexpr std::string_view kArchiveInWord = "--archive=";

struct OptionFlags {
  bool dry_run = false;
  bool verbose = false;
  bool every_log = false;
  std::optional<int> wait_seconds;
  std::optional<std::string> archive_directory;
  std::optional<int> quiet_days;
};

constexpr std::string_view kWaitPrefix = "--wait=";
constexpr std::string_view kQuietDaysPrefix = "--quiet-days=";

bool IsHelpWord(std::string_view word) {
  return word == "--help" || word == "-h" || word == "/?";
}

// The number behind `prefix` of an option word: decimal digits, 0 to
// `most` (which has at most six digits).
std::optional<int> CountAfter(std::string_view word, std::string_view prefix,
                              int most) {
  const std::string_view digits = word.substr(prefix.size());
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  int count = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  if (count > most) return std::nullopt;
  return count;
}

// "Invalid parameter [word]: the seconds to wait, 0 to 86400."
UsageError BadCount(std::string_view word, std::string_view what, int most) {
  UsageError error = InvalidParameter(word);
  error.message.append(": ").append(what).append(", 0 to ");
  error.message += std::to_string(most);
  error.message += '.';
  return error;
}

// The DOS words of the arguments, but for an --archive=DIR argument,
// which stays one word, so that DIR keeps its blanks as -C DIR does.
std::vector<std::string> SplitKeepingArchive(
    const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  for (const std::string& argument : arguments) {
    if (argument.starts_with(kArchiveInWord)) {
      words.push_back(argument);
      continue;
    }
    for (std::string& word : SplitWords({argument})) {
      words.push_back(std::move(word));
    }
  }
  return words;
}

// "--archive DIR" would archive beside the log and let the DOS rules pass
// DIR by as a word that is no switch: a directory is given only as
// --archive=DIR, and a word of that kind right behind a bare --archive is
// taken as one given the other way.
bool IsArchiveDirectoryApart(const std::vector<std::string>& words,
                             std::size_t i) {
  if (words[i] != kArchiveWord || i + 1 == words.size()) return false;
  const std::string& next = words[i + 1];
  return next[0] != '-' && next[0] != '/';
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
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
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
    } else if (word == "--all") {
      flags.every_log = true;
    } else if (word.starts_with(kWaitPrefix)) {
      flags.wait_seconds = CountAfter(word, kWaitPrefix, kMaxWaitSeconds);
      if (!flags.wait_seconds) {
        return BadCount(word, "the seconds to wait", kMaxWaitSeconds);
      }
    } else if (word.starts_with(kQuietDaysPrefix)) {
      flags.quiet_days = CountAfter(word, kQuietDaysPrefix, kMaxQuietDays);
      if (!flags.quiet_days) {
        return BadCount(word, "the days a log may go without a session",
                        kMaxQuietDays);
      }
    } else if (IsArchiveDirectoryApart(words, i)) {
      return UsageError{"Use --archive=DIR"};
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
  CommandLineCheck check =
      CheckCommandLine(switch_words, flags.every_log ? LogChoice::kEveryLog
                                                     : LogChoice::kNamedLog);
  if (auto* error = std::get_if<UsageError>(&check)) {
    if (error->message.empty() && any_option) return BothParameters();
    return std::move(*error);
  }
  TrimRequest trim;
  trim.command_line = std::get<CommandLine>(check);
  trim.dry_run = flags.dry_run;
  trim.verbose = flags.verbose;
  trim.every_log = flags.every_log;
  trim.wait_seconds = flags.wait_seconds;
  trim.archive_directory = std::move(flags.archive_directory);
  trim.quiet_days = flags.quiet_days;
  return trim;
}

Request ReadArguments(const std::vector<std::string>& arguments) {
  DirectoryOption option = TakeDirectoryOption(arguments);
  if (option.error) return std::move(*option.error);
  Request request = ReadRequest(SplitKeepingArchive(option.other_arguments));
  if (!option.directory) return request;
  // A help or version request goes back unchanged and the directory is dropped. ReadRequest never
  // saw the directory option, so its empty message is replaced here too.
  if (auto* trim = std::get_if<TrimRequest>(&request)) {
    trim->directory = std::move(option.directory);
  } else if (auto* error = std::get_if<UsageError>(&request);
             error != nullptr && error->message.empty()) {
    return BothParameters();
  }
  return request;
}

}  // namespace kestro
