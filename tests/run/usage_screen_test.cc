/*
 * Checks the texts shown when the command line is wrong, or when it asks for help or the version.
 * The speaker writes into the same transcript as the console, so colours, tones and words form one
 * string whose order can be compared, while a fake clock keeps the length of the waits. The plain
 * texts, UsageErrorLines and ShowVersion, need neither speaker nor clock and are tested without
 * the fixture.
 */
#include "run/usage_screen.h"

#include <gtest/gtest.h>

#include "stops/run_ended.h"
#include "support/console_transcript.h"
#include "support/fake_clock.h"
#include "support/help_text.h"

namespace kestro {
namespace {

using test_support::ConsoleTranscript;
using test_support::FakeClock;
using test_support::TranscriptSpeaker;

constexpr char kHead[] =
    "{attr 3}Kestro 3.01 (C) 2026 The Kestro developers - open source, MIT "
    "License.\n"
    "Activity Log Trimmer for Wildcat! Version 3.0 BBS systems\n"
    "\n";
// Kept apart from kHead because an error line, when there is one, goes between the two. The
// closing {attr 7} is the 0x07 that Stop() hands over as the saved attribute.
constexpr char kUsage[] =
    "Usage: KESTRO [options]\n"
    "\n"
    "where options are:\n"
    "  /D#  - Trims Activity Log to the specified # of days.\n"
    "  /L#  - Trims ACTIVITY.### to the days specified with /D.\n"
    "{attr 7}\n";

class UsageStopTest : public ::testing::Test {
 protected:
  int Stop(std::string_view message) {
    return UsageStop(UsageScreenDevices{console_, speaker_, clock_, 0x07},
                     message);
  }

  ConsoleTranscript console_;
  // Built from console_, so it has to be declared after it: members are constructed in the order
  // they are declared.
  TranscriptSpeaker speaker_{console_};
  FakeClock clock_{2026, 12, 22};
};

TEST_F(UsageStopTest, WithoutMessageShowsNoErrorLineAndNoTone) {
  EXPECT_EQ(Stop(""), 1);
  EXPECT_EQ(console_.text, std::string(kHead) + kUsage);
  EXPECT_TRUE(clock_.waits().empty());
}

TEST_F(UsageStopTest, MessageComesInLightCyanAfterA50MsTone) {
  EXPECT_EQ(Stop("Both parameters must be specified!"), 1);
  EXPECT_EQ(console_.text,
            std::string(kHead) +
                "{attr 11}{tone 750}{off}Command line error - Both "
                "parameters must be specified!\n\n{attr 3}" +
                kUsage);
  EXPECT_EQ(clock_.waits(), std::vector<int>{50});
}

TEST_F(UsageStopTest, ErrorLineIsCutTo255Characters) {
  Stop(std::string(300, 'x'));
  // The prefix takes 21 characters, which leaves room for 234 of the 300 x's in a line of 255. The
  // last search, for 235 x's in a row, proves that not one more got through.
  const std::string line =
      "Command line error - " + std::string(255 - 21, 'x') + "\n";
  EXPECT_NE(console_.text.find(line), std::string::npos);
  EXPECT_EQ(console_.text.find(std::string(255 - 20, 'x')), std::string::npos);
}

// The fixed screen, without an error line or tone, then the Unix options;
// in the usage screen's colours, the saved attribute before the last line.
TEST_F(UsageStopTest, HelpIsTheUsageScreenWithTheOptionsAfterIt) {
  ShowHelp(UsageScreenDevices{console_, speaker_, clock_, 0x07});
  std::string plain = console_.text;
  EXPECT_TRUE(plain.starts_with("{attr 3}Kestro 3.01 "));
  EXPECT_TRUE(plain.ends_with("see kestro(1).\n{attr 7}\n"));
  // Only the first of each mark is erased, so a further colour change would stay in the text and
  // fail the comparison with kHelpText.
  for (const char* mark : {"{attr 3}", "{attr 7}"}) {
    plain.erase(plain.find(mark), std::string(mark).size());
  }
  EXPECT_EQ(plain, test_support::kHelpText);
  EXPECT_TRUE(clock_.waits().empty());
}

TEST(UsageErrorLinesTest, TheMessageAndAHintAsGnuToolsGiveThem) {
  EXPECT_EQ(UsageErrorLines("Both parameters must be specified!"),
            "kestro: Both parameters must be specified!\n"
            "Try 'kestro --help'.\n");
  // No words at all is an error too, with nothing typed to name.
  EXPECT_EQ(UsageErrorLines(""),
            "kestro: No parameters given!\nTry 'kestro --help'.\n");
  // A typed word cannot steer the terminal that shows standard error.
  EXPECT_EQ(UsageErrorLines("Invalid parameter [/\x1b[2J\x9b]"),
            "kestro: Invalid parameter [/\\033[2J\\x9b]\n"
            "Try 'kestro --help'.\n");
}

TEST(ShowVersionTest, NameVersionAndLicenceLine) {
  ConsoleTranscript console;
  ShowVersion(console);
  EXPECT_EQ(console.text, test_support::kVersionText);
}

}  // namespace
}  // namespace kestro
