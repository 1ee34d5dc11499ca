#include "run/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace {

// What a command line asks for, in words that a failing row prints.
std::string Describe(const Request& request) {
  if (std::holds_alternative<HelpRequest>(request)) return "help";
  if (std::holds_alternative<VersionRequest>(request)) return "version";
  if (const auto* error = std::get_if<UsageError>(&request)) {
    return "usage: " + error->message;
  }
  const auto& trim = std::get<TrimRequest>(request);
  return std::string(trim.dry_run ? "dry run" : "trim") +
         (trim.verbose ? " verbose " : " ") +
         std::to_string(trim.command_line.trim_days) + " " +
         trim.command_line.log_file_name +
         (trim.archive_directory ? " archive in " + *trim.archive_directory
                                 : "");
}

TEST(ReadRequestTest, OptionWordsBesideTheDosSwitches) {
  const std::string both = "usage: Both parameters must be specified!";
  const struct {
    std::vector<std::string> arguments;
    std::string asks;
  } cases[] = {
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"/?"}, "help"},
      {{"--version"}, "version"},
      // Help and version need no switches, and bad ones do not matter.
      {{"/D7", "/L999", "--help"}, "help"},
      {{"/Q1", "--version"}, "version"},
      // The first of them decides.
      {{"--version", "-h"}, "version"},
      {{"-h", "--version"}, "help"},
      {{"--dry-run", "/D30", "/L1"}, "dry run 30 ACTIVITY.001"},
      {{"/D30", "-n", "/L1"}, "dry run 30 ACTIVITY.001"},
      {{"/D30", "/L1", "--verbose"}, "trim verbose 30 ACTIVITY.001"},
      {{"-v", "-n", "-d7", "-l12"}, "dry run verbose 7 ACTIVITY.012"},
      {{"-n /D30 /L1"}, "dry run 30 ACTIVITY.001"},
      {{"/D30", "/L1"}, "trim 30 ACTIVITY.001"},
      // The archive beside the log, or in the directory given.
      {{"--archive", "/D30", "/L1"}, "trim 30 ACTIVITY.001 archive in ."},
      {{"-n", "/D30", "/L1", "--archive=/srv/old-logs"},
       "dry run 30 ACTIVITY.001 archive in /srv/old-logs"},
      {{"--archive=old", "-v", "/D30", "/L1"},
       "trim verbose 30 ACTIVITY.001 archive in old"},
      {{"--archive=a", "--archive=b", "/D30", "/L1"},
       "trim 30 ACTIVITY.001 archive in b"},
      {{"--archive=", "/D30", "/L1"}, "usage: No directory after --archive="},
      {{"--archives", "/D30", "/L1"}, "usage: Invalid parameter [--archives]"},
      // An unknown option word is refused as any unusable word is.
      {{"--bogus", "/D30", "/L1"}, "usage: Invalid parameter [--bogus]"},
      {{"--", "/D30", "/L1"}, "usage: Invalid parameter [--]"},
      {{"--help=all"}, "usage: Invalid parameter [--help=all]"},
      {{"--bogus", "--help"}, "usage: Invalid parameter [--bogus]"},
      // Short options are single words, and their letters keep their case.
      {{"-nv", "/D30", "/L1"}, "usage: Invalid parameter [-nv]"},
      {{"-N", "/D30", "/L1"}, "usage: Invalid parameter [-N]"},
      {{"-V"}, both},
      // The DOS rules still apply to the other words.
      {{"-n"}, both},
      {{"-n", "/D30"}, both},
      {{"-v", "/D30", "/L0"},
       "usage: Activity Logs must fall in the range 1..250!"},
      {{"-n", "/D", "30", "/L1"},
       "usage: No spaces after the switch, ie: /D31."},
      {{}, "usage: "},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += "[" + a + "]";
    EXPECT_EQ(Describe(ReadRequest(SplitWords(c.arguments))), c.asks) << joined;
  }
}

// Every command line that the DOS rules alone read is read the same way.
TEST(ReadRequestTest, WithoutOptionWordsTheDosCheckDecides) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"/D7"},
      {"x"},
      {"/D7", "/L3"},
      {"-d7", "-l3"},
      {"/Q1", "/L3"},
      {"/D7", "/L251"},
      {"-", "/L1"},
      {"-x", "/L1"},
      {"/D", "/L1"},
      {"now", "/D7", "/L3", "then"},
  };
  for (const auto& words : lines) {
    const CommandLineCheck dos = CheckCommandLine(words);
    const Request request = ReadRequest(words);
    if (const auto* error = std::get_if<UsageError>(&dos)) {
      ASSERT_TRUE(std::holds_alternative<UsageError>(request));
      EXPECT_EQ(std::get<UsageError>(request).message, error->message);
    } else {
      ASSERT_TRUE(std::holds_alternative<TrimRequest>(request));
      const auto& trim = std::get<TrimRequest>(request);
      EXPECT_EQ(trim.command_line.trim_days,
                std::get<CommandLine>(dos).trim_days);
      EXPECT_EQ(trim.command_line.log_file_name,
                std::get<CommandLine>(dos).log_file_name);
      EXPECT_FALSE(trim.dry_run || trim.verbose);
    }
  }
}

}  // namespace
}  // namespace kestro
