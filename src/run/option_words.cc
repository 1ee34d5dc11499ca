/*
 * Holds the table of option words, the matching of text against it, and the setters its rows point
 * to. A match yields an OptionUse that points to the row and views the text it was given, so that
 * text must outlive it. The row's setter then either changes the TrimRequest and returns nothing,
 * or returns a request that takes its place, such as help or a usage error.
 */
#include "run/option_words.h"

#include <string>

#include "run/command_line.h"

namespace kestro {
namespace {

// --help and --version: a request of their own.
template <typename Asked>
std::optional<Request> Ask(const OptionUse&, TrimRequest&) {
  return Asked{};
}

// A template on the member, so that each flag gets a plain function of its own that fits the
// table's function pointer.
template <bool TrimRequest::*kFlag>
std::optional<Request> SetFlag(const OptionUse&, TrimRequest& trim) {
  trim.*kFlag = true;
  return std::nullopt;
}

// Decimal digits, 0 to `most` (which has at most six digits).
std::optional<int> CountIn(std::string_view digits, int most) {
  // Six digits come to 999999 at most, so `count` cannot overflow. Leading zeros are counted too:
  // "0000005" is refused.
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
                                int most, std::optional<int>& count,
                                int least = 0) {
  // The value is there to read: the rows that lead here are kAttached, which Match accepts only
  // with "=". After "--wait=" it is empty, and CountIn refuses it.
  count = CountIn(*use.value, most);
  if (count && *count >= least) return std::nullopt;
  // A number below `least` is stored by now and must not stay: --keep-months=0 reads as 0, which
  // is under 1.
  count.reset();
  UsageError error = InvalidParameter(use.word);
  error.message.append(": ").append(what).append(", ");
  error.message += std::to_string(least) + " to " + std::to_string(most);
  error.message += '.';
  return error;
}

// The run later turns the seconds into milliseconds in an int; even 999999, the most CountIn can
// read, comes to 999999000 and fits.
std::optional<Request> SetWait(const OptionUse& use, TrimRequest& trim) {
  return SetCount(use, "the seconds to wait", kMaxWaitSeconds,
                  trim.wait_seconds);
}

std::optional<Request> SetQuietDays(const OptionUse& use, TrimRequest& trim) {
  return SetCount(use, "the days a log may go without a session", kMaxQuietDays,
                  trim.quiet_days);
}

std::optional<Request> SetKeepMonths(const OptionUse& use, TrimRequest& trim) {
  return SetCount(use, "the months of archives to keep", kMaxKeepMonths,
                  trim.keep_months, 1);
}

// Without a directory, the archive goes beside the log.
std::optional<Request> SetArchive(const OptionUse& use, TrimRequest& trim) {
  // Plain --archive has no value and becomes "." below, while --archive= has an empty one and is
  // refused.
  if (use.value && use.value->empty()) {
    return UsageError{"No directory after --archive="};
  }
  trim.archive_directory.emplace(use.value.value_or("."));
  return std::nullopt;
}

std::optional<Request> SetDirectory(const OptionUse& use, TrimRequest& trim) {
  // No value means that the option's name stood without a directory to follow it; an empty one
  // comes from --directory=.
  if (!use.value || use.value->empty()) {
    return UsageError{std::string(use.option->name) +
                      " needs the name of a directory!"};
  }
  // This holds across both spellings, since -C and --directory fill the same field. A repeated
  // --archive, in contrast, replaces the earlier one.
  if (trim.directory) return UsageError{"Only one directory can be given!"};
  trim.directory.emplace(*use.value);
  return std::nullopt;
}

using enum OptionValue;

// The rows that name a directory are kKept, so that a path with blanks stays whole. A row that
// takes its value apart must be kKept in any case: MatchWord skips it, and MatchArgument looks
// only at kKept rows.
constexpr OptionWord kOptionWords[] = {
    {"--help", kNone, Blanks::kSplit, Ask<HelpRequest>},
    {"-h", kNone, Blanks::kSplit, Ask<HelpRequest>},
    {"/?", kNone, Blanks::kSplit, Ask<HelpRequest>},
    {"--version", kNone, Blanks::kSplit, Ask<VersionRequest>},
    {"--dry-run", kNone, Blanks::kSplit, SetFlag<&TrimRequest::dry_run>},
    {"-n", kNone, Blanks::kSplit, SetFlag<&TrimRequest::dry_run>},
    {"--verbose", kNone, Blanks::kSplit, SetFlag<&TrimRequest::verbose>},
    {"-v", kNone, Blanks::kSplit, SetFlag<&TrimRequest::verbose>},
    {"--all", kNone, Blanks::kSplit, SetFlag<&TrimRequest::every_log>},
    {"--restore", kNone, Blanks::kSplit, SetFlag<&TrimRequest::restore>},
    {"--wait", kAttached, Blanks::kSplit, SetWait},
    {"--quiet-days", kAttached, Blanks::kSplit, SetQuietDays},
    {"--archive", kAttachedOrNone, Blanks::kKept, SetArchive},
    {"--verify", kNone, Blanks::kSplit, SetFlag<&TrimRequest::verify>},
    {"--keep-months", kAttached, Blanks::kSplit, SetKeepMonths},
    {"-C", kApart, Blanks::kKept, SetDirectory},
    {"--directory", kApartOrAttached, Blanks::kKept, SetDirectory},
};

bool TakesNoValue(OptionValue value) {
  return value == kNone || value == kAttachedOrNone;
}

bool TakesValueAttached(OptionValue value) {
  return value == kAttached || value == kAttachedOrNone ||
         value == kApartOrAttached;
}

// The option's use when `text` is its name, alone or with "=" and a value
// attached, as the option allows.
std::optional<OptionUse> Match(const OptionWord& option,
                               std::string_view text) {
  // What follows the name decides: "--wait=30" leaves "=30" and gives the value "30", "--waiting"
  // leaves "ing" and matches nothing, and "--wait" alone fails because its row needs a value.
  if (!text.starts_with(option.name)) return std::nullopt;
  const std::string_view rest = text.substr(option.name.size());
  if (rest.empty() &&
      (TakesNoValue(option.value) || TakesValueApart(option.value))) {
    // For an option that takes its value apart, the missing value tells the caller to look to the
    // next argument.
    return OptionUse{&option, text, std::nullopt};
  }
  if (rest.starts_with('=') && TakesValueAttached(option.value)) {
    return OptionUse{&option, text, rest.substr(1)};
  }
  return std::nullopt;
}

}  // namespace

bool TakesValueApart(OptionValue value) {
  return value == kApart || value == kApartOrAttached;
}

std::optional<OptionUse> MatchWord(std::string_view word) {
  for (const OptionWord& option : kOptionWords) {
    if (TakesValueApart(option.value)) continue;
    if (auto match = Match(option, word)) return match;
  }
  return std::nullopt;
}

std::optional<OptionUse> MatchArgument(std::string_view argument) {
  for (const OptionWord& option : kOptionWords) {
    if (option.blanks != Blanks::kKept) continue;
    if (auto match = Match(option, argument)) return match;
  }
  return std::nullopt;
}

// An unknown word such as "--bogus" counts as an option too, though MatchWord finds no row for it.
// "-C" does not, since MatchWord passes over options with a value apart.
bool IsOptionWord(std::string_view word) {
  return word.starts_with("--") || MatchWord(word).has_value();
}

}  // namespace kestro
