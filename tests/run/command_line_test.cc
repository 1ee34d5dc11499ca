/*
 * Checks how the command line is split into words, how those words become options or a usage
 * message, and how number texts are read. The main test is a table: each row's arguments go
 * through SplitWords and then CheckDosWords, and the result must hold either the expected
 * CommandLine or the expected UsageError. Two smaller tests pin down the 255-character limit and
 * the treatment of high bytes, and the last one covers ParseNumberText on its own.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dos_check.h"

namespace kestro {
namespace {

using test_support::CheckDosWords;

// One row of the table. The accepted flag decides which fields are compared: days and file name if
// it is set, the message if not.
struct CommandLineCase {
  std::vector<std::string> arguments;
  // Either the accepted options or the usage message.
  int trim_days;
  std::string log_file_name;
  std::string message;
  bool accepted;
};

CommandLineCase Accepted(std::vector<std::string> arguments, int days,
                         std::string name) {
  return {std::move(arguments), days, std::move(name), "", true};
}
CommandLineCase Refused(std::vector<std::string> arguments,
                        std::string message) {
  return {std::move(arguments), 0, "", std::move(message), false};
}

// Brackets keep word borders visible in a failure: one argument holding both switches shows as
// [/D7 /L3], two arguments as [/D7][/L3].
std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& a : arguments) text += "[" + a + "]";
  return text;
}

TEST(CheckCommandLineTest, AcceptsAndRefusesAsTheUsageRulesSay) {
  const std::string both = "Both parameters must be specified!";
  const std::string range = "Activity Logs must fall in the range 1..250!";
  // The rows also fix some less obvious rules. Words without a switch character are passed over
  // once both switches are there. A repeated switch takes its last value, so /D7 /D9 /L3 gives 9
  // days, but /D7 /D8 still lacks a log. A dollar sign marks hexadecimal, so /l$FA is log 250.
  // /L65537 must be refused by range: cut to 16 bits it would pass as log 1.
  const std::vector<CommandLineCase> cases = {
      Refused({}, ""),
      Refused({"/D7"}, both),
      Refused({"/L3"}, both),
      Refused({"garbage"}, both),
      // A single word that cannot be used is refused for what it is, not
      // reported as a missing parameter.
      Refused({"-V"}, "Invalid parameter [-V]"),
      Refused({"/Q1"}, "Invalid parameter [/Q1]"),
      Refused({"/D7x"}, "Invalid parameter [/D7x]"),
      Refused({"/"}, "Invalid parameter [/]"),
      Refused({"/L300"}, range),
      Refused({"/D"}, "No spaces after the switch, ie: /D31."),
      Accepted({"/D7", "/L3"}, 7, "ACTIVITY.003"),
      Accepted({"-d7", "-L3"}, 7, "ACTIVITY.003"),
      Accepted({"/L3", "/D7"}, 7, "ACTIVITY.003"),
      Accepted({"/D7", "/L3", "now"}, 7, "ACTIVITY.003"),
      Accepted({"now", "/D7", "/L3"}, 7, "ACTIVITY.003"),
      Refused({"/D", "7", "/L3"}, "No spaces after the switch, ie: /D31."),
      Refused({"/D7", "/L", "3"}, "No spaces after the switch, ie: /L1."),
      Refused({"/D7x", "/L3"}, "Invalid parameter [/D7x]"),
      Refused({"/Q1", "/L3"}, "Invalid parameter [/Q1]"),
      Refused({"/", "/L3"}, "Invalid parameter [/]"),
      Refused({"/Q", "/L3"}, "Invalid parameter [/Q]"),
      Refused({"/D7", "/L0"}, range),
      Refused({"/D7", "/L251"}, range),
      Refused({"/D7", "/L-1"}, range),
      Refused({"/D7", "/L65537"}, range),
      Refused({"/D7", "/D8"}, both),
      Refused({"x", "y"}, both),
      Accepted({"/D7", "/L3", "/L4"}, 7, "ACTIVITY.004"),
      Accepted({"/D7", "/D9", "/L3"}, 9, "ACTIVITY.003"),
      Accepted({"/D+7", "/L003"}, 7, "ACTIVITY.003"),
      Accepted({"/D$7", "/L$3"}, 7, "ACTIVITY.003"),
      Accepted({"/D$1F", "/L3"}, 31, "ACTIVITY.003"),
      Accepted({"/d$1f", "/l$FA"}, 31, "ACTIVITY.250"),
      Accepted({"/D0", "/L1"}, 0, "ACTIVITY.001"),
      Accepted({"/D32767", "/L42"}, 32767, "ACTIVITY.042"),
      Refused({"/L300", "/Dx"}, range),
      Refused({"/Dx", "/L300"}, "Invalid parameter [/Dx]"),
      Refused({"/D99999999999", "/L3"}, "Invalid parameter [/D99999999999]"),
      // Outside 0 to 32767 the cutoff cannot be computed; a negative count
      // would put it in the future and drop every session.
      Refused({"/D32768", "/L3"}, "Invalid parameter [/D32768]"),
      Refused({"/D-1", "/L3"}, "Invalid parameter [/D-1]"),
      Refused({"/D$FFFFFFFF", "/L3"}, "Invalid parameter [/D$FFFFFFFF]"),
      // The first error ends the check: later words are not looked at.
      Refused({"/D7", "/Q", "/L0"}, "Invalid parameter [/Q]"),
      // Words are split at every byte of code 32 or below, without quoting.
      Accepted({"/D7 /L3"}, 7, "ACTIVITY.003"),
      Accepted({"/D7\t/L3"}, 7, "ACTIVITY.003"),
      Accepted({"", "/D7", "", "/L3", ""}, 7, "ACTIVITY.003"),
      Refused({"\x01/D7\x1f"}, both),
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    const CommandLineCheck check = CheckDosWords(SplitWords(c.arguments));
    // The alternative is asserted before std::get, which throws if the variant holds another one.
    // A failed assertion ends the whole test, so later rows are not run.
    if (c.accepted) {
      ASSERT_TRUE(std::holds_alternative<CommandLine>(check))
          << std::get<UsageError>(check).message;
      EXPECT_EQ(std::get<CommandLine>(check).trim_days, c.trim_days);
      EXPECT_EQ(std::get<CommandLine>(check).log_file_name, c.log_file_name);
    } else {
      ASSERT_TRUE(std::holds_alternative<UsageError>(check));
      EXPECT_EQ(std::get<UsageError>(check).message, c.message);
    }
  }
}

TEST(CheckCommandLineTest, MessageWithALongWordIsCutTo255) {
  // The word has 402 characters and is cut to 255. With the 19 characters before it and the
  // closing bracket the message would have 275, so it is cut again: /D and 234 nines remain, and
  // the bracket is lost.
  const std::string long_word = "/D" + std::string(400, '9');
  const CommandLineCheck check = CheckDosWords(SplitWords({long_word, "/L1"}));
  ASSERT_TRUE(std::holds_alternative<UsageError>(check));
  const std::string& message = std::get<UsageError>(check).message;
  EXPECT_EQ(message.size(), 255u);
  // The word itself was cut to 255 characters before the message was built.
  EXPECT_EQ(message, ("Invalid parameter [" + long_word).substr(0, 255));
}

// Where char is signed, 0xB3 is -77, and a plain comparison with 32 would take it for a separator
// and split the word there.
TEST(SplitWordsTest, BytesAbove127AreWordCharacters) {
  EXPECT_EQ(SplitWords({"\xb3/D1\xcd", "x"}),
            (std::vector<std::string>{"\xb3/D1\xcd", "x"}));
}

TEST(ParseNumberTextTest, FollowsTheNumberRules) {
  // An empty value means that the text is not a number, which keeps a refusal apart from a valid
  // 0.
  struct NumberCase {
    std::string text;
    std::optional<std::int32_t> value;
  };
  // Decimal digits are limited to 2147483647 whatever the sign, so even -2147483648 is refused.
  // Hexadecimal may fill all 32 bits and is read as two's complement: $80000000 is the smallest
  // value and $FFFFFFFF is -1. Leading zeros do not count towards that width, so $000000001 is 1
  // while $100000000 is refused. A sign goes before the dollar: -$10 is -16, but $-1 is no number.
  const std::vector<NumberCase> cases = {
      {"7", 7},
      {"007", 7},
      {"+7", 7},
      {"-7", -7},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483648", std::nullopt},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"$100000000", std::nullopt},
      {"$000000001", 1},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"+-1", std::nullopt},
      {"1+", std::nullopt},
      {"$G", std::nullopt},
      {"1a", std::nullopt},
      {"0x10", std::nullopt},
      {"$-1", std::nullopt},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing the optionals covers both outcomes at once, since an empty one equals only another
    // empty one.
    EXPECT_EQ(ParseNumberText(c.text), c.value);
  }
}

}  // namespace
}  // namespace kestro
