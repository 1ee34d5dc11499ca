#include "run/option_words.h"

#include <string>

#include "run/command_line.h"

namespace kestro {
namespace {

std::optional<Request> AskHelp(const OptionUse&, TrimRequest&) {
  return HelpRequest{};
}

std::optional<Request> AskVersion(const OptionUse&, TrimRequest&) {
  return VersionRequest{};
}

std::optional<Request> SetDryRun(const OptionUse&, TrimRequest& trim) {
  trim.dry_run = true;
  return std::nullopt;
}

std::optional<Request> SetVerbose(const OptionUse&, TrimRequest& trim) {
  trim.verbose = true;
  return std::nullopt;
}

std::optional<Request> SetEveryLog(const OptionUse&, TrimRequest& trim) {
  trim.every_log = true;
  return std::nullopt;
}

// Decimal digits, 0 to `most` (which has at most six digits).
std::optional<int> CountIn(std::string_view digits, int most) {
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  int count = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  if (count > most) return std::nullopt;
  return count;
}

// Sets `count` from the value, or refuses the word, as in "Invalid
// parameter [--wait=x]: the seconds to wait, 0 to 86400."
std::optional<Request> SetCount(const OptionUse& use, std::string_view what,
                                int most, std::optional<int>& count) {
  count = CountIn(*use.value, most);
  if (count) return std::nullopt;
  UsageError error = InvalidParameter(use.word);
  error.message.append(": ").append(what).append(", 0 to ");
  error.message += std::to_string(most);
  error.message += '.';
  return error;
}

std::optional<Request> SetWait(const OptionUse& use, TrimRequest& trim) {
  return SetCount(use, "the seconds to wait", kMaxWaitSeconds,
                  trim.wait_seconds);
}

std::optional<Request> SetQuietDays(const OptionUse& use, TrimRequest& trim) {
  return SetCount(use, "the days a log may go without a session", kMaxQuietDays,
                  trim.quiet_days);
}

// Without a directory, the archive goes beside the log.
std::optional<Request> SetArchive(const OptionUse& use, TrimRequest& trim) {
  if (use.value && use.value->empty()) {
    return UsageError{"No directory after --archive="};
  }
  trim.archive_directory.emplace(use.value.value_or("."));
  return std::nullopt;
}

std::optional<Request> SetDirectory(const OptionUse& use, TrimRequest& trim) {
  if (!use.value || use.value->empty()) {
    return UsageError{std::string(use.name) +
                      " needs the name of a directory!"};
  }
  if (trim.directory) return UsageError{"Only one directory can be given!"};
  trim.directory.emplace(*use.value);
  return std::nullopt;
}

constexpr OptionWord kOptionWords[] = {
    {"--help", OptionValue::kNone, false, AskHelp},
    {"-h", OptionValue::kNone, false, AskHelp},
    {"/?", OptionValue::kNone, false, AskHelp},
    {"--version", OptionValue::kNone, false, AskVersion},
    {"--dry-run", OptionValue::kNone, false, SetDryRun},
    {"-n", OptionValue::kNone, false, SetDryRun},
    {"--verbose", OptionValue::kNone, false, SetVerbose},
    {"-v", OptionValue::kNone, false, SetVerbose},
    {"--all", OptionValue::kNone, false, SetEveryLog},
    {"--wait", OptionValue::kAttached, false, SetWait},
    {"--quiet-days", OptionValue::kAttached, false, SetQuietDays},
    {"--archive", OptionValue::kAttachedOrNone, true, SetArchive},
    {"-C", OptionValue::kApart, true, SetDirectory},
    {"--directory", OptionValue::kApartOrAttached, true, SetDirectory},
};

bool TakesNoValue(OptionValue value) {
  return value == OptionValue::kNone || value == OptionValue::kAttachedOrNone;
}

bool TakesValueAttached(OptionValue value) {
  return value == OptionValue::kAttached ||
         value == OptionValue::kAttachedOrNone ||
         value == OptionValue::kApartOrAttached;
}

// The option's use when `text` is its name, alone or with "=" and a value
// attached, as the option allows.
std::optional<OptionMatch> Match(const OptionWord& option,
                                 std::string_view text) {
  if (!text.starts_with(option.name)) return std::nullopt;
  const std::string_view rest = text.substr(option.name.size());
  if (rest.empty() &&
      (TakesNoValue(option.value) || TakesValueApart(option.value))) {
    return OptionMatch{&option, {option.name, text, std::nullopt}};
  }
  if (rest.starts_with('=') && TakesValueAttached(option.value)) {
    return OptionMatch{&option, {option.name, text, rest.substr(1)}};
  }
  return std::nullopt;
}

}  // namespace

bool TakesValueApart(OptionValue value) {
  return value == OptionValue::kApart || value == OptionValue::kApartOrAttached;
}

std::optional<OptionMatch> MatchWord(std::string_view word) {
  for (const OptionWord& option : kOptionWords) {
    if (TakesValueApart(option.value)) continue;
    if (auto match = Match(option, word)) return match;
  }
  return std::nullopt;
}

std::optional<OptionMatch> MatchArgument(std::string_view argument) {
  for (const OptionWord& option : kOptionWords) {
    if (!option.keeps_blanks) continue;
    if (auto match = Match(option, argument)) return match;
  }
  return std::nullopt;
}

bool IsOptionWord(std::string_view word) {
  return word.starts_with("--") || MatchWord(word).has_value();
}

}  // namespace kestro
