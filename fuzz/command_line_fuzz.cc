// Arbitrary argument bytes through the word split and the command line
// check, against the reference rules and the invariants of an accepted line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_command_line.h"
#include "run/command_line.h"
#include "run/command_line_reader.h"
#include "run/option_words.h"
#include "run/request.h"
#include "support/dos_check.h"

namespace kestro::fuzz {
namespace {

using test_support::CheckDosWords;

// The longest word, and the longest refusal message, that the checks below let through.
constexpr std::size_t kLimit = 255;

// Process arguments cannot hold a zero byte, so it separates them.
std::vector<std::string> Arguments(std::string_view bytes) {
  // Splits at each zero byte and keeps empty pieces, so "a", zero, zero, "b" gives "a", "" and
  // "b". Empty input still gives one empty argument, and a trailing zero byte adds an empty one at
  // the end.
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = bytes.find('\0', start);
    // For the last piece `end` is npos, and the huge count that the subtraction gives is cut by
    // substr to what is left.
    arguments.emplace_back(bytes.substr(start, end - start));
    if (end == std::string_view::npos) return arguments;
    start = end + 1;
  }
}

// Words are escaped because they can hold bytes above 127, which would garble a report.
std::string Describe(const std::vector<std::string>& words) {
  std::string text = "words";
  for (const std::string& word : words) {
    text += ' ';
    text += Escaped(word);
  }
  return text;
}

// Beyond matching the reference split, each word must keep the limits on its own, so that a
// mistake shared by both splitters still shows.
void CheckWords(const std::vector<std::string>& arguments,
                const std::vector<std::string>& words) {
  KESTRO_FUZZ_CHECK(
      words == ReferenceWords(arguments),
      Describe(words) + ", expected " + Describe(ReferenceWords(arguments)));
  for (const std::string& word : words) {
    KESTRO_FUZZ_CHECK(!word.empty() && word.size() <= kLimit, Describe(words));
    for (const char c : word) {
      // Without the cast, a platform with signed char would see byte 0xE9 as -23 and fail a valid
      // word; as unsigned it is 233.
      KESTRO_FUZZ_CHECK(static_cast<unsigned char>(c) > 32, Describe(words));
    }
  }
}

// The accepted values are first compared with the reference, then held to fixed ranges that do not
// depend on it.
void CheckAccepted(const CommandLine& line, const ReferenceCheck& expected,
                   const std::vector<std::string>& words) {
  KESTRO_FUZZ_CHECK(
      expected.accepted,
      Describe(words) + ": accepted, expected " + Escaped(expected.message));
  KESTRO_FUZZ_CHECK(line.trim_days == expected.trim_days &&
                        line.log_file_name == expected.log_file_name,
                    Describe(words) + ": /D" + std::to_string(line.trim_days) +
                        " " + Escaped(line.log_file_name) + ", expected /D" +
                        std::to_string(expected.trim_days) + " " +
                        expected.log_file_name);
  KESTRO_FUZZ_CHECK(line.trim_days >= 0 && line.trim_days <= 32767,
                    Describe(words));
  const std::string_view name = line.log_file_name;
  // The prefix takes nine characters, which leaves three for the number. This check comes first
  // because substr(9) below throws on a name shorter than nine.
  KESTRO_FUZZ_CHECK(name.size() == 12 && name.starts_with("ACTIVITY."),
                    Describe(words) + ": " + Escaped(name));
  // "ACTIVITY.007" gives 7, which lies in the range 1 to 250.
  const int number = std::stoi(std::string(name.substr(9)));
  KESTRO_FUZZ_CHECK(number >= 1 && number <= 250,
                    Describe(words) + ": " + Escaped(name));
}

void CheckRefused(const UsageError& error, const ReferenceCheck& expected,
                  const std::vector<std::string>& words) {
  KESTRO_FUZZ_CHECK(!expected.accepted, Describe(words) + ": refused with " +
                                            Escaped(error.message) +
                                            ", expected acceptance");
  KESTRO_FUZZ_CHECK(error.message == expected.message,
                    Describe(words) + ": " + Escaped(error.message) +
                        ", expected " + Escaped(expected.message));
  KESTRO_FUZZ_CHECK(error.message.size() <= kLimit, Describe(words));
  // The two must agree both ways: a line without words is refused with an empty message, and a
  // line with words must be told something.
  KESTRO_FUZZ_CHECK(error.message.empty() == words.empty(), Describe(words));
}

// Comparing the optionals covers both outcomes: two empty ones are equal, while a number against
// none fails just as two different numbers do.
void CheckNumber(std::string_view text) {
  const std::optional<std::int32_t> actual = ParseNumberText(text);
  const std::optional<std::int32_t> expected = ReferenceNumber(text);
  KESTRO_FUZZ_CHECK(
      actual == expected,
      Escaped(text) + ": " + (actual ? std::to_string(*actual) : "no number") +
          ", expected " + (expected ? std::to_string(*expected) : "no number"));
}

// The option words never change what the other words mean: without them
// the request is the DOS check's answer, and a trim that they ask for
// trims what the other words name (with --all, for every log).
void CheckRequest(const std::vector<std::string>& words) {
  std::vector<std::string> switch_words;
  bool every_log = false;
  for (const std::string& word : words) {
    if (!IsOptionWord(word)) switch_words.push_back(word);
    every_log = every_log || word == "--all";
  }
  CommandLineReader reader;
  for (const std::string& word : words) reader.ReadWord(word);
  const Request request = reader.Finish();
  const CommandLineCheck check = CheckDosWords(
      switch_words, every_log ? LogChoice::kEveryLog : LogChoice::kNamedLog);
  // This holds with or without option words: a trim needs switches that pass the check by
  // themselves, with the same days and log file name.
  if (const auto* trim = std::get_if<TrimRequest>(&request)) {
    const auto* line = std::get_if<CommandLine>(&check);
    KESTRO_FUZZ_CHECK(
        line != nullptr && line->trim_days == trim->command_line.trim_days &&
            line->log_file_name == trim->command_line.log_file_name,
        Describe(words) + ": a trim the switches do not ask for");
  }
  // Equal sizes mean that no option word was taken out, so the request must then match the check
  // in both directions. With option words present, only the trim comparison above applies.
  if (switch_words.size() != words.size()) return;
  if (const auto* error = std::get_if<UsageError>(&check)) {
    const auto* refused = std::get_if<UsageError>(&request);
    KESTRO_FUZZ_CHECK(refused != nullptr && refused->message == error->message,
                      Describe(words) +
                          ": refused otherwise than by the "
                          "switches alone");
  } else {
    KESTRO_FUZZ_CHECK(std::holds_alternative<TrimRequest>(request),
                      Describe(words) + ": accepted switches, no trim");
  }
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> arguments = Arguments(bytes);
  const std::vector<std::string> words = SplitWords(arguments);
  CheckWords(arguments, words);

  // The whole word list goes in, option words included, because the reference check judges the
  // same list.
  const CommandLineCheck check = CheckDosWords(words);
  const ReferenceCheck expected = ReferenceCheckWords(words);
  if (const auto* line = std::get_if<CommandLine>(&check)) {
    CheckAccepted(*line, expected, words);
  } else {
    CheckRefused(std::get<UsageError>(check), expected, words);
  }
  CheckRequest(words);
  // The number parser gets the raw input rather than the split words, so it also meets zero bytes
  // and blanks.
  CheckNumber(bytes);
}

}  // namespace
}  // namespace kestro::fuzz

// libFuzzer calls this once for each input. A failed check aborts the process, so reaching the
// return means that every check held.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  kestro::fuzz::FuzzOne(data, size);
  return 0;
}
