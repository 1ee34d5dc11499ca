/*
 * Pins the exact wording of the program's standard error line: DiagnosticLine builds the text
 * without a line end, and Report writes it for a fixed directory, ending it with a newline.
 */
#include "errors/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "support/console_transcript.h"

namespace kestro {
namespace {

using test_support::ConsoleTranscript;

TEST(DiagnosticLineTest, NamesProgramDirectoryCoreAndReason) {
  EXPECT_EQ(DiagnosticLine("/srv/bbs", "Closing ACTIVITY.$$$",
                           "No space left on device"),
            "kestro: /srv/bbs: Closing ACTIVITY.$$$: No space left on device");
}

TEST(DiagnosticLineTest,
     ControlCharactersOfTheDirectoryCannotReachTheTerminal) {
  // Escape, newline and DEL each become one '?', while the printable "[2J" behind the escape
  // stays: harmless text once its lead byte is gone.
  const std::string line =
      DiagnosticLine("/srv/\x1b[2J\nbbs\x7f", "ACTIVITY.001 not found",
                     "No such file or directory");
  EXPECT_EQ(line,
            "kestro: /srv/?[2J?bbs?: ACTIVITY.001 not found: No such file or "
            "directory");
}

TEST(DiagnosticsTest, ReportIsOneLine) {
  ConsoleTranscript errors;
  const Diagnostics diagnostics{errors, "/x"};
  diagnostics.Report("Locking this directory", "No locks available");
  EXPECT_EQ(errors.text,
            "kestro: /x: Locking this directory: No locks available\n");
}

}  // namespace
}  // namespace kestro
