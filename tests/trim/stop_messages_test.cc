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
  const struct {
    Stop stop;
    const char* message;
    const char* core;
  } cases[] = {
      {Stop::kAnotherRun,
       "ERROR!  Another Kestro run holds this directory.  Program Halted!",
       "Another Kestro run holds this directory"},
      {Stop::kLocking, "ERROR!  Locking this directory.  Program Halted!",
       "Locking this directory"},
      // The one message with a single blank after "ERROR!".
      {Stop::kLogNotFound, "ERROR! ACTIVITY.250 not found.  Program Halted!",
       "ACTIVITY.250 not found"},
      {Stop::kLogIsALink,
       "ERROR!  ACTIVITY.250 is a symbolic link.  Program Halted!",
       "ACTIVITY.250 is a symbolic link"},
      {Stop::kOpeningLog, "ERROR!  Opening ACTIVITY.250.  Program Halted!",
       "Opening ACTIVITY.250"},
      {Stop::kOpeningTemp, "ERROR!  Opening ACTIVITY.$$$.  Program Halted!",
       "Opening ACTIVITY.$$$"},
      {Stop::kReadingLog, "ERROR!  Reading ACTIVITY.250.  Program Halted!",
       "Reading ACTIVITY.250"},
      {Stop::kClosingTemp, "ERROR!  Closing ACTIVITY.$$$.  Program Halted!",
       "Closing ACTIVITY.$$$"},
      {Stop::kCutShort,
       "ERROR!  ACTIVITY.250 was cut short while trimming.  Program Halted!",
       "ACTIVITY.250 was cut short while trimming"},
      {Stop::kHeldOpen,
       "ERROR!  ACTIVITY.250 is held open by another program.  Program "
       "Halted!",
       "ACTIVITY.250 is held open by another program"},
      {Stop::kKeepingOwner,
       "ERROR!  Keeping the owner of ACTIVITY.250.  Program Halted!",
       "Keeping the owner of ACTIVITY.250"},
      {Stop::kKeepingAttributes,
       "ERROR!  Keeping the attributes of ACTIVITY.250.  Program Halted!",
       "Keeping the attributes of ACTIVITY.250"},
      {Stop::kKeepingPermissions,
       "ERROR!  Keeping the permissions of ACTIVITY.250.  Program Halted!",
       "Keeping the permissions of ACTIVITY.250"},
      {Stop::kTempNotFound,
       "ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!",
       "Temporary file ACTIVITY.$$$ not found"},
      {Stop::kLogReplaced,
       "ERROR!  ACTIVITY.250 was replaced while trimming.  Program Halted!",
       "ACTIVITY.250 was replaced while trimming"},
      {Stop::kRenaming,
       "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.250.  Program Halted!",
       "Renaming ACTIVITY.$$$ to ACTIVITY.250"},
      {Stop::kClosingLog, "ERROR!  Closing ACTIVITY.250.  Program Halted!",
       "Closing ACTIVITY.250"},
      {Stop::kOpeningArchive,
       "ERROR!  Opening the archive of ACTIVITY.250.  Program Halted!",
       "Opening the archive of ACTIVITY.250"},
      {Stop::kWritingArchive,
       "ERROR!  Writing the archive of ACTIVITY.250.  Program Halted!",
       "Writing the archive of ACTIVITY.250"},
      {Stop::kArchiveNotOwn,
       "ERROR!  The archive of ACTIVITY.250 is not the log's own.  Program "
       "Halted!",
       "The archive of ACTIVITY.250 is not the log's own"},
      {Stop::kLogHasAnotherName,
       "ERROR!  ACTIVITY.250 has another name.  Program Halted!",
       "ACTIVITY.250 has another name"},
      {Stop::kOutOfMemory, "ERROR!  Out of memory.  Program Halted!",
       "Out of memory"},
      {Stop::kInitializingWindows,
       "ERROR!  Initializing Window pointers.  Program Halted!",
       "Initializing Window pointers"},
      // Its last word in small letters.
      {Stop::kErrorLog, "ERROR!  Writing to the error log.  Program halted!",
       "Writing to the error log"},
  };
  for (const auto& c : cases) {
    const StopText text(c.stop, "ACTIVITY.250");
    EXPECT_EQ(text.message(), c.message);
    EXPECT_EQ(text.core(), c.core) << c.message;
    EXPECT_EQ(text.core(), MessageCore(text.message())) << c.message;
  }
}

// The stop that must show without building a string gives the same text in
// pieces.
TEST(StopTextTest, FixedPiecesMakeTheSameMessage) {
  for (const Stop stop : {Stop::kErrorLog, Stop::kOutOfMemory,
                          Stop::kOpeningTemp, Stop::kAnotherRun}) {
    const FixedStopText pieces = FixedStopTextOf(stop);
    const StopText text(stop);
    EXPECT_EQ(std::string(pieces.lead) + std::string(pieces.core) +
                  std::string(pieces.ending),
              text.message());
    EXPECT_EQ(pieces.core, text.core());
  }
}

}  // namespace
}  // namespace kestro
