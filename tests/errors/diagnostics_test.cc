#include "errors/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "support/console_transcript.h"

namespace kestro {
namespace {

using test_support::ConsoleTranscript;

TEST(MessageCoreTest, EveryFixedMessageLosesItsMarksAndKeepsItsWords) {
  const struct {
    const char* message;
    const char* core;
  } cases[] = {
      {"ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!",
       "Renaming ACTIVITY.$$$ to ACTIVITY.001"},
      // The one message with a single blank after "ERROR!".
      {"ERROR! ACTIVITY.250 not found.  Program Halted!",
       "ACTIVITY.250 not found"},
      {"ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!",
       "Temporary file ACTIVITY.$$$ not found"},
      // Its last word in small letters.
      {"ERROR!  Writing to the error log.  Program halted!",
       "Writing to the error log"},
      {"ERROR!  Another Kestro run holds this directory.  Program Halted!",
       "Another Kestro run holds this directory"},
      {"no marks at all", "no marks at all"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageCore(c.message), c.core) << c.message;
  }
}

TEST(DiagnosticLineTest, NamesProgramDirectoryCoreAndReason) {
  EXPECT_EQ(DiagnosticLine("/srv/bbs",
                           "ERROR!  Closing ACTIVITY.$$$.  Program Halted!",
                           "No space left on device"),
            "kestro: /srv/bbs: Closing ACTIVITY.$$$: No space left on device");
}

TEST(DiagnosticLineTest,
     ControlCharactersOfTheDirectoryCannotReachTheTerminal) {
  const std::string line =
      DiagnosticLine("/srv/\x1b[2J\nbbs\x7f",
                     "ERROR! ACTIVITY.001 not found.  Program Halted!",
                     "No such file or directory");
  EXPECT_EQ(line,
            "kestro: /srv/?[2J?bbs?: ACTIVITY.001 not found: No such file or "
            "directory");
}

TEST(DiagnosticsTest, ReportIsOneLine) {
  ConsoleTranscript errors;
  const Diagnostics diagnostics{errors, "/x"};
  diagnostics.Report("ERROR!  Locking this directory.  Program Halted!",
                     "No locks available");
  EXPECT_EQ(errors.text,
            "kestro: /x: Locking this directory: No locks available\n");
}

}  // namespace
}  // namespace kestro
