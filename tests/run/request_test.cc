#include "run/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/command_line_reader.h"
#include "support/dos_check.h"

namespace kestro {
namespace {

using test_support::CheckDosWords;

// What a command line asks for, in words that a failing row prints.
std::string Describe(const Request& request) {
  if (std::holds_alternative<HelpRequest>(request)) return "help";
  if (std::holds_alternative<VersionRequest>(request)) return "version";
  if (const auto* error = std::get_if<UsageError>(&request)) {
    return "usage: " + error->message;
  }
  const auto& trim = std::get<TrimRequest>(request);
  if (trim.verify) {
    std::string text =
        std::string("verify") + (trim.verbose ? " verbose " : " ") +
        (trim.every_log ? "all" : trim.command_line.log_file_name);
    if (trim.directory) text += " in [" + *trim.directory + "]";
    if (trim.archive_directory)
      text += " archive in " + *trim.archive_directory;
    return text;
  }
  std::string text = std::string(trim.dry_run ? "dry run" : "trim") +
                     (trim.restore ? " restore" : "") +
                     (trim.verbose ? " verbose " : " ") +
                     std::to_string(trim.command_line.trim_days) + " " +
                     (trim.every_log ? "all" : trim.command_line.log_file_name);
  if (trim.wait_seconds) text += " wait " + std::to_string(*trim.wait_seconds);
  if (trim.quiet_days) text += " quiet " + std::to_string(*trim.quiet_days);
  if (trim.directory) text += " in [" + *trim.directory + "]";
  if (trim.archive_directory) {
    text += " archive in " + *trim.archive_directory;
  }
  if (trim.keep_months) text += " keep " + std::to_string(*trim.keep_months);
  return text;
}

// A command line's arguments and what it asks for, as Describe says it.
struct RequestCase {
  std::vector<std::string> arguments;
  std::string asks;
};

void ExpectRequests(const std::vector<RequestCase>& cases) {
  for (const RequestCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += "[" + a + "]";
    EXPECT_EQ(Describe(ReadArguments(c.arguments)), c.asks) << joined;
  }
}

TEST(ReadRequestTest, OptionWordsBesideTheDosSwitches) {
  const std::string both = "usage: Both parameters must be specified!";
  const std::vector<RequestCase> cases = {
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
      // A directory apart from --archive is refused, not passed by.
      {{"--archive", "old", "/D30", "/L1"}, "usage: Use --archive=DIR"},
      {{"/D30", "/L1", "--archive", "old"}, "usage: Use --archive=DIR"},
      {{"--archive old", "/D30", "/L1"}, "usage: Use --archive=DIR"},
      {{"--archive", "/srv/old", "/D30", "/L1"},
       "usage: Invalid parameter [/srv/old]"},
      {{"/D30", "--archive", "-v", "/L1"},
       "trim verbose 30 ACTIVITY.001 archive in ."},
      {{"/D30", "/L1", "--archive"}, "trim 30 ACTIVITY.001 archive in ."},
      // An unknown option word is refused as any unusable word is.
      {{"--bogus", "/D30", "/L1"}, "usage: Invalid parameter [--bogus]"},
      {{"--", "/D30", "/L1"}, "usage: Invalid parameter [--]"},
      {{"--help=all"}, "usage: Invalid parameter [--help=all]"},
      {{"--bogus", "--help"}, "usage: Invalid parameter [--bogus]"},
      // Short options are single words, and their letters keep their case.
      {{"-nv", "/D30", "/L1"}, "usage: Invalid parameter [-nv]"},
      {{"-N", "/D30", "/L1"}, "usage: Invalid parameter [-N]"},
      // A word that means nothing here is refused before any parameter is
      // missed.
      {{"-V"}, "usage: Invalid parameter [-V]"},
      {{"-n", "/X1"}, "usage: Invalid parameter [/X1]"},
      // The DOS rules still apply to the other words.
      {{"-n"}, both},
      {{"-n", "/D30"}, both},
      {{"-v", "/D30", "/L0"},
       "usage: Activity Logs must fall in the range 1..250!"},
      {{"-n", "/D", "30", "/L1"},
       "usage: No spaces after the switch, ie: /D31."},
      {{}, "usage: "},
  };
  ExpectRequests(cases);
}

TEST(ReadRequestTest, BoardWaitAndDirectoryOptions) {
  const std::vector<RequestCase> cases = {
      {{"--all", "/D30"}, "trim 30 all"},
      {{"-n", "-v", "/d7", "--all"}, "dry run verbose 7 all"},
      {{"--all", "/D30", "/L1"}, "usage: Use either --all or /L#, not both!"},
      {{"--all"}, "usage: The days to keep must be specified, ie: /D30."},
      {{"--all", "now"},
       "usage: The days to keep must be specified, ie: /D30."},
      // The DOS rules still find the first word in error.
      {{"--all", "/L0", "/D30"},
       "usage: Activity Logs must fall in the range 1..250!"},
      {{"--all", "/D"}, "usage: No spaces after the switch, ie: /D31."},
      {{"--wait=0", "/D30", "/L1"}, "trim 30 ACTIVITY.001 wait 0"},
      {{"--wait=86400", "--all", "/D30"}, "trim 30 all wait 86400"},
      {{"--wait=007", "/D30", "/L1"}, "trim 30 ACTIVITY.001 wait 7"},
      {{"--wait=86401", "/D30", "/L1"},
       "usage: Invalid parameter [--wait=86401]: the seconds to wait, 0 to "
       "86400."},
      {{"--wait=", "/D30", "/L1"},
       "usage: Invalid parameter [--wait=]: the seconds to wait, 0 to 86400."},
      {{"--wait=-1", "/D30", "/L1"},
       "usage: Invalid parameter [--wait=-1]: the seconds to wait, 0 to "
       "86400."},
      {{"--wait=99999999999", "/D30", "/L1"},
       "usage: Invalid parameter [--wait=99999999999]: the seconds to wait, 0 "
       "to 86400."},
      {{"--wait", "/D30", "/L1"}, "usage: Invalid parameter [--wait]"},
      {{"--quiet-days=0", "/D30", "/L1"}, "trim 30 ACTIVITY.001 quiet 0"},
      {{"--all", "--quiet-days=32767", "/D30"}, "trim 30 all quiet 32767"},
      {{"-n", "--quiet-days=07", "--all", "/D30"}, "dry run 30 all quiet 7"},
      {{"--quiet-days=32768", "/D30", "/L1"},
       "usage: Invalid parameter [--quiet-days=32768]: the days a log may go "
       "without a session, 0 to 32767."},
      {{"--quiet-days=", "/D30", "/L1"},
       "usage: Invalid parameter [--quiet-days=]: the days a log may go "
       "without a session, 0 to 32767."},
      {{"--quiet-days=-1", "/D30", "/L1"},
       "usage: Invalid parameter [--quiet-days=-1]: the days a log may go "
       "without a session, 0 to 32767."},
      {{"--quiet-days=7d", "/D30", "/L1"},
       "usage: Invalid parameter [--quiet-days=7d]: the days a log may go "
       "without a session, 0 to 32767."},
      {{"--quiet-days", "/D30", "/L1"},
       "usage: Invalid parameter [--quiet-days]"},
      {{"--quiet-days=7"}, "usage: Both parameters must be specified!"},
      // The directory is taken as the argument stands, blanks and all, and
      // the rest is split as before.
      {{"-C", "my board", "/D30 /L1"}, "trim 30 ACTIVITY.001 in [my board]"},
      {{"/D30", "--directory=/srv/my bbs", "--all"},
       "trim 30 all in [/srv/my bbs]"},
      {{"--directory", "-n", "/D30", "/L1"}, "trim 30 ACTIVITY.001 in [-n]"},
      {{"-C", "x", "--help"}, "help"},
      {{"-C", "x"}, "usage: Both parameters must be specified!"},
      {{"/D30", "/L1", "-C"}, "usage: -C needs the name of a directory!"},
      {{"--directory=", "/D30", "/L1"},
       "usage: --directory needs the name of a directory!"},
      {{"-C", "", "/D30", "/L1"}, "usage: -C needs the name of a directory!"},
      {{"-C", "a", "-C", "b", "/D30", "/L1"},
       "usage: Only one directory can be given!"},
      // Inside a word that the split makes, -C is no option of its own.
      {{"/D30 -C x", "/L1"}, "usage: Invalid parameter [-C]"},
      // An archive's directory keeps its blanks too, and its place among
      // the words.
      {{"--archive=/srv/old logs", "/D30", "/L1"},
       "trim 30 ACTIVITY.001 archive in /srv/old logs"},
      {{"--bogus /D30", "--archive=a b", "--help"},
       "usage: Invalid parameter [--bogus]"},
      {{"/D30 /L1 --archive=a b"}, "trim 30 ACTIVITY.001 archive in a"},
  };
  ExpectRequests(cases);
}

// --verify names logs and keeps no days; --keep-months bounds an archive.
TEST(ReadRequestTest, VerifyAndKeepMonths) {
  const std::vector<RequestCase> cases = {
      {{"--verify", "/L1"}, "verify ACTIVITY.001"},
      {{"/L7", "--verify", "-C", "/srv/bbs"},
       "verify ACTIVITY.007 in [/srv/bbs]"},
      {{"--verify", "--all", "--archive=/srv/old"},
       "verify all archive in /srv/old"},
      {{"-v", "--verify", "--all"}, "verify verbose all"},
      {{"--verify"},
       "usage: The log must be specified with --verify, ie: /L1 or --all."},
      {{"--verify", "now"},
       "usage: The log must be specified with --verify, ie: /L1 or --all."},
      {{"--verify", "/D30", "/L1"},
       "usage: Use either --verify or /D#, not both!"},
      {{"--verify", "--all", "/D30"},
       "usage: Use either --verify or /D#, not both!"},
      {{"--verify", "--all", "/L1"},
       "usage: Use either --all or /L#, not both!"},
      // The DOS rules still find the first word in error.
      {{"--verify", "/L0"},
       "usage: Activity Logs must fall in the range 1..250!"},
      {{"--verify", "/D", "/L1"},
       "usage: No spaces after the switch, ie: /D31."},
      {{"--verify", "-n", "/L1"},
       "usage: Use either --verify or --dry-run, not both!"},
      {{"--verify", "--wait=5", "/L1"},
       "usage: Use either --verify or --wait, not both!"},
      {{"--verify", "--quiet-days=5", "/L1"},
       "usage: Use either --verify or --quiet-days, not both!"},
      {{"--verify", "--archive", "--keep-months=2", "/L1"},
       "usage: Use either --verify or --keep-months, not both!"},
      {{"--verify", "--restore", "/L1"},
       "usage: Use either --verify or --restore, not both!"},
      {{"--restore", "--all", "--verify"},
       "usage: Use either --verify or --restore, not both!"},
      {{"--verify=1", "/L1"}, "usage: Invalid parameter [--verify=1]"},
      {{"--verify", "--help"}, "help"},
      {{"--archive", "--keep-months=2", "/D30", "/L1"},
       "trim 30 ACTIVITY.001 archive in . keep 2"},
      {{"--keep-months=1200", "--all", "/D30", "--archive=old"},
       "trim 30 all archive in old keep 1200"},
      {{"-n", "--archive", "--keep-months=01", "/D30", "/L1"},
       "dry run 30 ACTIVITY.001 archive in . keep 1"},
      {{"--keep-months=2", "/D30", "/L1"},
       "usage: --keep-months needs --archive, ie: --archive --keep-months=12."},
      {{"--archive", "--keep-months=0", "/D30", "/L1"},
       "usage: Invalid parameter [--keep-months=0]: the months of archives to "
       "keep, 1 to 1200."},
      {{"--archive", "--keep-months=1201", "/D30", "/L1"},
       "usage: Invalid parameter [--keep-months=1201]: the months of archives "
       "to keep, 1 to 1200."},
      {{"--archive", "--keep-months=", "/D30", "/L1"},
       "usage: Invalid parameter [--keep-months=]: the months of archives to "
       "keep, 1 to 1200."},
      {{"--archive", "--keep-months", "/D30", "/L1"},
       "usage: Invalid parameter [--keep-months]"},
      // A word in error decides before the options that do not go together.
      {{"--keep-months=2", "/D30", "/L300"},
       "usage: Activity Logs must fall in the range 1..250!"},
  };
  ExpectRequests(cases);
}

// The command line is read in one pass, but what decides does not follow
// the order of the words alone: a refused directory comes first wherever it
// stands, then the first deciding option word, then the DOS switches.
TEST(ReadRequestTest, RestoreNamesItsLogsAndTakesNoDays) {
  const std::vector<RequestCase> cases = {
      {{"--restore", "/L1"}, "trim restore 0 ACTIVITY.001"},
      {{"/l12", "--restore"}, "trim restore 0 ACTIVITY.012"},
      {{"--restore", "--all"}, "trim restore 0 all"},
      {{"-n", "-v", "--restore", "/L1"},
       "dry run restore verbose 0 ACTIVITY.001"},
      {{"--restore", "--archive=/srv/old", "-C", "/srv/bbs", "--wait=5", "/L1"},
       "trim restore 0 ACTIVITY.001 wait 5 in [/srv/bbs] archive in /srv/old"},
      // The typo it undoes must not be made again by the undo.
      {{"--restore", "/D3", "/L1"},
       "usage: Use either --restore or /D#, not both!"},
      {{"--restore", "--all", "/D30"},
       "usage: Use either --restore or /D#, not both!"},
      {{"--restore"},
       "usage: The log must be specified with --restore, ie: /L1 or --all."},
      {{"--restore", "now"},
       "usage: The log must be specified with --restore, ie: /L1 or --all."},
      {{"--restore", "--all", "/L1"},
       "usage: Use either --all or /L#, not both!"},
      {{"--restore", "--quiet-days=7", "/L1"},
       "usage: Use either --restore or --quiet-days, not both!"},
      // The DOS rules still find the first word in error.
      {{"--restore", "/L0"},
       "usage: Activity Logs must fall in the range 1..250!"},
      {{"--restore", "/X1", "/L1"}, "usage: Invalid parameter [/X1]"},
      {{"--restore", "/L"}, "usage: No spaces after the switch, ie: /L1."},
      {{"--restores", "/L1"}, "usage: Invalid parameter [--restores]"},
      {{"--restore=1", "/L1"}, "usage: Invalid parameter [--restore=1]"},
  };
  ExpectRequests(cases);
}

TEST(ReadRequestTest, WhatDecidesWhereverItStands) {
  const std::vector<RequestCase> cases = {
      {{"--bogus", "-C"}, "usage: -C needs the name of a directory!"},
      {{"--help", "-C", "a", "-C", "b"},
       "usage: Only one directory can be given!"},
      {{"/Q1", "--version", "--directory="},
       "usage: --directory needs the name of a directory!"},
      {{"-C", "a", "/D30", "/L1", "--directory"},
       "usage: --directory needs the name of a directory!"},
      {{"/Q1", "--wait=x", "--help"},
       "usage: Invalid parameter [--wait=x]: the seconds to wait, 0 to "
       "86400."},
      {{"/D30", "/L0", "--bogus"}, "usage: Invalid parameter [--bogus]"},
      // The value of an option given apart is never a word of its own.
      {{"-C", "--archive", "old", "/D30", "/L1"},
       "trim 30 ACTIVITY.001 in [--archive]"},
      {{"--directory", "--directory=x", "/D30", "/L1"},
       "trim 30 ACTIVITY.001 in [--directory=x]"},
      // Nor does a directory stand between a bare --archive and the word
      // that would be its directory.
      {{"--archive", "-C", "x", "old", "/D30", "/L1"},
       "usage: Use --archive=DIR"},
      {{"--archive", "--directory=x", "old", "/D30", "/L1"},
       "usage: Use --archive=DIR"},
      {{"--archive", "-C", "x", "/D30", "/L1"},
       "trim 30 ACTIVITY.001 in [x] archive in ."},
  };
  ExpectRequests(cases);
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
    const CommandLineCheck dos = CheckDosWords(words);
    const Request request = ReadArguments(words);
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
