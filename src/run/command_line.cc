/*
 * Turns process arguments into DOS-style words and reads the /D# and /L# switches out of them.
 * SplitWords makes the words, DosSwitches takes them one at a time through Read and keeps the
 * values or the first refusal, and one of its two checks, called after the last word, gives the
 * command line or the message to show. Errors are returned as values; nothing is printed here.
 */
#include "run/command_line.h"

#include <cstdio>

namespace kestro {
namespace {

constexpr std::size_t kMaxMessageLength = 255;

// The cast matters where char is signed: a byte of 128 or more would otherwise compare as negative
// and split the word.
bool IsWordByte(char c) { return static_cast<unsigned char>(c) > 32; }

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

UsageError InvalidParameter(std::string_view word) {
  std::string message = "Invalid parameter [";
  message.append(word);
  message += ']';
  if (message.size() > kMaxMessageLength) message.resize(kMaxMessageLength);
  return UsageError{message};
}

UsageError BothParameters() {
  return UsageError{"Both parameters must be specified!"};
}

std::vector<std::string> SplitWords(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    if (!tail.empty()) tail += ' ';
    tail += argument;
  }
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && !IsWordByte(tail[i])) ++i;
    const std::size_t start = i;
    while (i < tail.size() && IsWordByte(tail[i])) ++i;
    if (i > start) {
      // A longer word loses what is past the limit; the rest does not become a word of its own, as
      // i already stands behind it.
      words.push_back(tail.substr(start, std::min(i - start, kMaxWordLength)));
    }
  }
  return words;
}

std::optional<std::int32_t> ParseNumberText(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const bool hex = !text.empty() && text[0] == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // The limit holds before the sign is applied, so "-2147483648" is refused. "$FFFFFFFF" passes
  // and becomes -1, and "-$FFFFFFFF" becomes 1.
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : 0x7FFFFFFFull;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit =
        hex ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Checked at each digit, so that a long text cannot wrap the 64-bit value back into range.
    if (value > limit) return std::nullopt;
  }
  // A hexadecimal value with its top bit set is a negative 32-bit number.
  auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  if (negative) {
    // Negated as unsigned, since negating the lowest 32-bit number would overflow a signed one;
    // "-$80000000" stays -2147483648.
    number = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(number));
  }
  return number;
}

std::string LogFileNameFor(int log_number) {
  char name[16];
  std::snprintf(name, sizeof name, "ACTIVITY.%03d", log_number);
  return name;
}

void DosSwitches::Read(std::string_view word) {
  read_any_ = true;
  // After the first refusal Take is not called again, so later switches store nothing.
  if (!refusal_) refusal_ = Take(word);
}

// A switch given twice keeps its last value: "/D30 /D60" leaves 60. Nothing returned means that
// the word was taken or is no switch.
std::optional<UsageError> DosSwitches::Take(std::string_view word) {
  if (!word.starts_with('-') && !word.starts_with('/')) return std::nullopt;
  if (word.size() == 1) return InvalidParameter(word);
  const char letter = UpperCase(word[1]);
  if (letter != 'D' && letter != 'L') return InvalidParameter(word);
  if (word.size() == 2) {
    return UsageError{letter == 'D' ? "No spaces after the switch, ie: /D31."
                                    : "No spaces after the switch, ie: /L1."};
  }
  const std::optional<std::int32_t> number = ParseNumberText(word.substr(2));
  if (!number) return InvalidParameter(word);
  if (letter == 'D') {
    // A negative count would put the cutoff in the future and drop every
    // session.
    if (*number < 0 || *number > kMaxTrimDays) return InvalidParameter(word);
    trim_days_ = *number;
  } else {
    if (*number < kFirstLogNumber || *number > kLastLogNumber) {
      return UsageError{"Activity Logs must fall in the range 1..250!"};
    }
    // The number may be hexadecimal here too: "/L$1F" is 31 and gives ACTIVITY.031.
    log_file_name_ = LogFileNameFor(*number);
  }
  return std::nullopt;
}

CommandLineCheck DosSwitches::Check(LogChoice logs) const {
  const bool every_log = logs == LogChoice::kEveryLog;
  if (!read_any_ && !every_log) return UsageError{};
  // A word that cannot be used is refused before any missing one is
  // reported, also when it is the only word: "-V" alone is no /D# and /L#
  // given short, but a word that means nothing here.
  if (refusal_) return *refusal_;
  if (every_log) {
    if (log_file_name_) return UsageError{"Use either --all or /L#, not both!"};
    if (!trim_days_) {
      return UsageError{"The days to keep must be specified, ie: /D30."};
    }
    return CommandLine{*trim_days_, ""};
  }
  if (!trim_days_ || !log_file_name_) return BothParameters();
  return CommandLine{*trim_days_, *log_file_name_};
}

CommandLineCheck DosSwitches::CheckLogsOnly(LogChoice logs,
                                            std::string_view option) const {
  if (refusal_) return *refusal_;
  const std::string name(option);
  if (trim_days_)
    return UsageError{"Use either " + name + " or /D#, not both!"};
  if (logs == LogChoice::kEveryLog) {
    if (log_file_name_) return UsageError{"Use either --all or /L#, not both!"};
    return CommandLine{0, ""};
  }
  if (!log_file_name_) {
    return UsageError{"The log must be specified with " + name +
                      ", ie: /L1 or --all."};
  }
  // The 0 only fills the field: a given /D# was refused above, so there are no days to pass on.
  return CommandLine{0, *log_file_name_};
}

}  // namespace kestro
