/*
 * Checks the wording of the stop messages in two ways. A table pairs stops with the full text and
 * the bare core expected of them, and each row is compared with what StopText gives for that stop
 * and a log name. The core is also derived a second time from the full text by MessageCore, so
 * that the two forms cannot drift apart. A second test joins the three pieces of FixedStopTextOf
 * and holds them against StopText for a few stops. The tests touch no files and share no state.
 */
#include "trim/stop_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "support/stop_line.h"

namespace kestro {
namespace {

using test_support::MessageCore;

// Every stop's two forms, byte for byte: the DOS text that windows and
// stored error records show, and the core of the line on standard error,
// which is that text without its marks.
TEST(StopTextTest, EachStopHasItsFixedTextAndItsCore) {
  // The loop below sees only the stops listed here, so a new stop stays unchecked until it gets a
  // row of its own.
  const struct {
    StopStep stop;
    const char* message;
    // For kLocking this is "Locking this directory": the lead "ERROR!  " and the ending ".
    // Program Halted!" are gone, the period included, while periods inside a file name stay.
    const char* core;
  } cases[] = {
      {StopStep::kAnotherRun,
       "ERROR!  Another Kestro run holds this directory.  Program Halted!",
       "Another Kestro run holds this directory"},
      {StopStep::kLocking, "ERROR!  Locking this directory.  Program Halted!",
       "Locking this directory"},
      // The one message with a single blank after "ERROR!".
      {StopStep::kLogNotFound,
       "ERROR! ACTIVITY.250 not found.  Program Halted!",
       "ACTIVITY.250 not found"},
      {StopStep::kLogIsALink,
       "ERROR!  ACTIVITY.250 is a symbolic link.  Program Halted!",
       "ACTIVITY.250 is a symbolic link"},
      {StopStep::kOpeningLog, "ERROR!  Opening ACTIVITY.250.  Program Halted!",
       "Opening ACTIVITY.250"},
      {StopStep::kOpeningTemp, "ERROR!  Opening ACTIVITY.$$$.  Program Halted!",
       "Opening ACTIVITY.$$$"},
      {StopStep::kReadingLog, "ERROR!  Reading ACTIVITY.250.  Program Halted!",
       "Reading ACTIVITY.250"},
      {StopStep::kClosingTemp, "ERROR!  Closing ACTIVITY.$$$.  Program Halted!",
       "Closing ACTIVITY.$$$"},
      {StopStep::kCutShort,
       "ERROR!  ACTIVITY.250 was cut short while trimming.  Program Halted!",
       "ACTIVITY.250 was cut short while trimming"},
      {StopStep::kHeldOpen,
       "ERROR!  ACTIVITY.250 is held open by another program.  Program "
       "Halted!",
       "ACTIVITY.250 is held open by another program"},
      {StopStep::kKeepingOwner,
       "ERROR!  Keeping the owner of ACTIVITY.250.  Program Halted!",
       "Keeping the owner of ACTIVITY.250"},
      {StopStep::kKeepingAttributes,
       "ERROR!  Keeping the attributes of ACTIVITY.250.  Program Halted!",
       "Keeping the attributes of ACTIVITY.250"},
      {StopStep::kKeepingPermissions,
       "ERROR!  Keeping the permissions of ACTIVITY.250.  Program Halted!",
       "Keeping the permissions of ACTIVITY.250"},
      {StopStep::kTempNotFound,
       "ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!",
       "Temporary file ACTIVITY.$$$ not found"},
      {StopStep::kLogReplaced,
       "ERROR!  ACTIVITY.250 was replaced while trimming.  Program Halted!",
       "ACTIVITY.250 was replaced while trimming"},
      {StopStep::kRenaming,
       "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.250.  Program Halted!",
       "Renaming ACTIVITY.$$$ to ACTIVITY.250"},
      {StopStep::kClosingLog, "ERROR!  Closing ACTIVITY.250.  Program Halted!",
       "Closing ACTIVITY.250"},
      {StopStep::kOpeningArchive,
       "ERROR!  Opening the archive of ACTIVITY.250.  Program Halted!",
       "Opening the archive of ACTIVITY.250"},
      {StopStep::kWritingArchive,
       "ERROR!  Writing the archive of ACTIVITY.250.  Program Halted!",
       "Writing the archive of ACTIVITY.250"},
      {StopStep::kArchiveNotOwn,
       "ERROR!  The archive of ACTIVITY.250 is not the log's own.  Program "
       "Halted!",
       "The archive of ACTIVITY.250 is not the log's own"},
      {StopStep::kLogHasAnotherName,
       "ERROR!  ACTIVITY.250 has another name.  Program Halted!",
       "ACTIVITY.250 has another name"},
      {StopStep::kRestoringArchive,
       "ERROR!  Restoring ACTIVITY.250 from its archive.  Program Halted!",
       "Restoring ACTIVITY.250 from its archive"},
      {StopStep::kCuttingArchive,
       "ERROR!  Cutting back the archive of ACTIVITY.250.  Program Halted!",
       "Cutting back the archive of ACTIVITY.250"},
      {StopStep::kOutOfMemory, "ERROR!  Out of memory.  Program Halted!",
       "Out of memory"},
      {StopStep::kInitializingWindows,
       "ERROR!  Initializing Window pointers.  Program Halted!",
       "Initializing Window pointers"},
      // Its last word in small letters.
      {StopStep::kErrorLog,
       "ERROR!  Writing to the error log.  Program halted!",
       "Writing to the error log"},
  };
  for (const auto& c : cases) {
    const StopText text(c.stop, "ACTIVITY.250");
    EXPECT_EQ(text.message(), c.message);
    EXPECT_EQ(text.core(), c.core) << c.message;
    // Ties the two columns together: a core mistyped the same way in the table and in the code
    // would pass the check before, but not this one. It also covers the rows with a single blank
    // or a small "halted".
    EXPECT_EQ(text.core(), MessageCore(text.message())) << c.message;
  }
}

// The stop that must show without building a string gives the same text in
// pieces.
TEST(StopTextTest, FixedPiecesMakeTheSameMessage) {
  // By the table above, none of these four texts holds the log's name, which fits a function that
  // is given the stop alone.
  for (const StopStep stop : {StopStep::kErrorLog, StopStep::kOutOfMemory,
                              StopStep::kOpeningTemp, StopStep::kAnotherRun}) {
    const FixedStopText pieces = FixedStopTextOf(stop);
    const StopText text(stop);
    // Nothing is put between the pieces, so the blanks and the period must be in them. For
    // kErrorLog the ending has to carry the small "halted"; one ending shared by all stops would
    // fail here.
    EXPECT_EQ(std::string(pieces.lead) + std::string(pieces.core) +
                  std::string(pieces.ending),
              text.message());
    // The joined text alone would not show a wrong split, such as the period standing at the end
    // of the core instead of at the start of the ending.
    EXPECT_EQ(pieces.core, text.core());
  }
}

}  // namespace
}  // namespace kestro
