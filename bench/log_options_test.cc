/*
 * Pins down what the option parser accepts and refuses, with its defaults, help and byte suffixes.
 * The result is a variant, so the tests first ask which alternative it holds and only then read
 * the shape. A fixed date stands for today, which keeps them independent of the clock.
 */
#include "bench/log_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro::bench {
namespace {

using std::chrono::sys_days;

constexpr sys_days kToday =
    sys_days(std::chrono::year(2026) / std::chrono::March / 14);

// The brackets show where each word ends and make an empty one visible in the trace: "[--out][]".
std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& a : arguments) text += "[" + a + "]";
  return text;
}

TEST(ParseLogOptionsTest, DefaultsAreSixtyDaysEndingTodayAtRandomDensity) {
  const LogOptions options = ParseLogOptions({}, kToday);
  const auto* shape = std::get_if<LogShape>(&options);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->days, 60);
  EXPECT_EQ(shape->end, kToday);
  EXPECT_FALSE(shape->bytes.has_value());
  EXPECT_EQ(shape->seed, 1u);
  EXPECT_EQ(shape->out, "");
}

TEST(ParseLogOptionsTest, ReadsEveryOptionInBothSpellings) {
  // Both rows describe the same shape; 1G and 1073741824 are both 2^30.
  const std::vector<std::vector<std::string>> spellings = {
      {"--days", "400", "--end", "2026-12-22", "--bytes", "1G", "--seed", "7",
       "--out", "log"},
      {"--days=400", "--end=2026-12-22", "--bytes=1073741824", "--seed=7",
       "--out=log"}};
  for (const auto& arguments : spellings) {
    SCOPED_TRACE(Joined(arguments));
    const LogOptions options = ParseLogOptions(arguments, kToday);
    const auto* shape = std::get_if<LogShape>(&options);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->days, 400);
    EXPECT_EQ(shape->end,
              sys_days(std::chrono::year(2026) / std::chrono::December / 22));
    EXPECT_EQ(shape->bytes, std::uint64_t{1} << 30);
    EXPECT_EQ(shape->seed, 7u);
    EXPECT_EQ(shape->out, "log");
  }
}

TEST(ParseLogOptionsTest, RefusesBadValuesAndUnknownOptions) {
  // Most rows break a single rule: 100001 is one past kMaxDays, and 2000T is above the limit of
  // 1024T. The last two fail because no value follows, before the name is even looked up.
  const std::vector<std::vector<std::string>> refused = {
      {"--days", "0"},
      {"--days", "100001"},
      {"--days", "-5"},
      {"--days", "12x"},
      {"--end", "2026-02-30"},
      {"--end", "2026-13-01"},
      {"--end", "26-12-22"},
      {"--end", "2026/12/22"},
      {"--bytes", "0"},
      {"--bytes", "1X"},
      {"--bytes", "G"},
      {"--bytes", "2000T"},
      {"--seed", "one"},
      {"--out", ""},
      {"--colour", "red"},
      {"--days"},
      {"stray"}};
  for (const auto& arguments : refused) {
    SCOPED_TRACE(Joined(arguments));
    EXPECT_TRUE(std::holds_alternative<OptionsError>(
        ParseLogOptions(arguments, kToday)));
  }
}

TEST(ParseLogOptionsTest, HelpWinsWherever) {
  // The valid --days before it does not matter: the result holds no shape at all.
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(
      ParseLogOptions({"--days", "3", "--help"}, kToday)));
  EXPECT_TRUE(
      std::holds_alternative<HelpRequested>(ParseLogOptions({"-h"}, kToday)));
}

TEST(ParseByteCountTest, ReadsBinaryMultiples) {
  EXPECT_EQ(ParseByteCount("512"), 512u);
  EXPECT_EQ(ParseByteCount("4K"), 4096u);
  EXPECT_EQ(ParseByteCount("3M"), 3u << 20);
  EXPECT_EQ(ParseByteCount("4G"), std::uint64_t{4} << 30);
  // 1024T is exactly kMaxBytes, so the limit itself is still allowed.
  EXPECT_EQ(ParseByteCount("1024T"), std::uint64_t{1} << 50);
  EXPECT_EQ(ParseByteCount("1025T"), std::nullopt);
  EXPECT_EQ(ParseByteCount(""), std::nullopt);
  // Suffixes are upper case only; the "k" stays in the text and is refused as a non-digit.
  EXPECT_EQ(ParseByteCount("1k"), std::nullopt);
}

}  // namespace
}  // namespace kestro::bench
