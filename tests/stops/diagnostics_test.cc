/*
 * Pins the exact wording of the lines that go to standard error, where program, directory,
 * activity and reason are joined by colons. The line builders are checked as plain strings, and
 * Diagnostics through the text it writes to a transcript.
 */
#include "stops/diagnostics.h"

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

// The directory and a reason that names a process or a file come from
// outside; their escapes reach the terminal as text.
TEST(DiagnosticLineTest, TextFromOutsideCannotReachTheTerminalRaw) {
  // Control bytes and DEL become a backslash and three octal digits, so the newline turns into
  // \012 and cannot split the line; the byte 0xff becomes \xff.
  EXPECT_EQ(
      DiagnosticLine("/srv/\x1b[2J\nbbs\x7f\xff", "ACTIVITY.001 not found",
                     "No such file or directory"),
      "kestro: /srv/\\033[2J\\012bbs\\177\\xff: ACTIVITY.001 not "
      "found: No such file or directory");
  EXPECT_EQ(DiagnosticLine("/srv/bbs", "ACTIVITY.001 is held open",
                           "PID 7 (\x1b]0;PWN\a) kept it open"),
            "kestro: /srv/bbs: ACTIVITY.001 is held open: PID 7 "
            "(\\033]0;PWN\\007) kept it open");
  // This line comes with its newline, whereas DiagnosticLine returns none and Report adds it.
  EXPECT_EQ(InterruptedLine("/srv/\x1b[2J", "ACTIVITY.001"),
            "kestro: /srv/\\033[2J: interrupted; ACTIVITY.001 unchanged\n");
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
