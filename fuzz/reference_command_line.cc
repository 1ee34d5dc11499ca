/*
 * Splits arguments into words and checks them as switches, giving either the two option values or
 * a message. ReferenceWords yields the kind of word list ReferenceCheckWords takes, which hands
 * the text behind each switch letter to ReferenceNumber. The first word at fault decides the
 * message, and no state is kept between calls.
 */
#include "fuzz/reference_command_line.h"

namespace kestro::fuzz {
namespace {

constexpr std::size_t kWordLimit = 255;
constexpr std::size_t kMessageLimit = 255;

ReferenceCheck Refused(std::string message) {
  ReferenceCheck check;
  // The cut covers the whole message: "Invalid parameter [" takes 19 bytes, so a word of more than
  // 235 bytes loses the closing bracket.
  check.message = message.substr(0, kMessageLimit);
  return check;
}

ReferenceCheck Invalid(const std::string& word) {
  return Refused("Invalid parameter [" + word + "]");
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char UpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::vector<std::string> ReferenceWords(
    const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    tail += (i == 0 ? "" : " ") + arguments[i];
  }
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, which would otherwise never be pushed.
  for (const char c : tail + ' ') {
    // Without the cast, bytes from 128 up would be negative where char is signed, and would split
    // words.
    if (static_cast<unsigned char>(c) > 32) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word.substr(0, kWordLimit));
      word.clear();
    }
  }
  return words;
}

std::optional<std::int32_t> ReferenceNumber(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
  const bool hex = text.starts_with('$');
  if (hex) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (DigitValue(c, hex) < 0) return std::nullopt;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  // Leading zeros are gone by now, so only significant digits count, and ten of them cannot
  // overflow the 64-bit value.
  if (text.size() > (hex ? 8u : 10u)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text)
    value = value * (hex ? 16 : 10) + DigitValue(c, hex);
  if (!hex && value > 2147483647u) return std::nullopt;
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  // Negating unsigned bits avoids signed overflow: -$80000000 stays -2147483648, and -$FFFFFFFF
  // becomes 1.
  if (negative) bits = ~bits + 1;
  return static_cast<std::int32_t>(bits);
}

ReferenceCheck ReferenceCheckWords(const std::vector<std::string>& words) {
  if (words.empty()) return Refused("");
  // A lone word is checked as any other: one that cannot be used is named
  // before the missing one is.
  std::optional<int> days;
  std::optional<int> log;
  for (const std::string& word : words) {
    // Words without a switch character are skipped, not refused.
    if (!word.starts_with('-') && !word.starts_with('/')) continue;
    if (word.size() == 1) return Invalid(word);
    const char letter = UpperCase(word[1]);
    if (letter != 'D' && letter != 'L') return Invalid(word);
    if (word.size() == 2) {
      return Refused(std::string("No spaces after the switch, ie: /") +
                     (letter == 'D' ? "D31." : "L1."));
    }
    const std::optional<std::int32_t> number =
        ReferenceNumber(std::string_view(word).substr(2));
    if (!number) return Invalid(word);
    if (letter == 'D') {
      if (*number < 0 || *number > 32767) return Invalid(word);
      // A repeated switch overwrites the earlier value, though each one must be valid.
      days = *number;
    } else {
      if (*number < 1 || *number > 250) {
        return Refused("Activity Logs must fall in the range 1..250!");
      }
      log = *number;
    }
  }
  if (!days || !log) return Refused("Both parameters must be specified!");
  ReferenceCheck check;
  check.accepted = true;
  check.trim_days = *days;
  const std::string digits = std::to_string(*log);
  // The range check leaves one to three digits, so the subtraction cannot wrap: 7 gives
  // ACTIVITY.007.
  check.log_file_name =
      "ACTIVITY." + std::string(3 - digits.size(), '0') + digits;
  return check;
}

}  // namespace kestro::fuzz
