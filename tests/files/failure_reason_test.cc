#include "files/failure_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/file_failure.h"

namespace kestro {
namespace {

// Each finding has words of its own, whatever errno happened to hold; the
// system's errors keep the system's text but for the two that say what a
// name holds.
TEST(FailureReasonTest, EachFindingHasItsOwnWords) {
  const struct {
    FileFailure failure;
    std::string reason;
  } cases[] = {
      {{}, "no failure code"},
      {FileFailure::System(ENOSPC), std::strerror(ENOSPC)},
      {FileFailure::System(EPERM), std::strerror(EPERM)},
      {FileFailure::System(ELOOP),
       "the name is a symbolic link, which is never followed"},
      {FileFailure::System(EEXIST),
       "the name is taken by a link, a directory, a read-only or special "
       "file, left as it is"},
      // Kestro's own refusals are never put in an errno value's words,
      // whatever errno held when they were found.
      {{FileFinding::kNotOpen, EBADF}, "the file is not open for it"},
      {{FileFinding::kNotRegular, ENOENT}, "not a regular file"},
      {{FileFinding::kReadOnly, EACCES}, "read-only file"},
      {{FileFinding::kSecondName},
       "the file has a second name, so it is not written"},
      {{FileFinding::kSymbolicLink, ELOOP},
       "the name is a symbolic link, which is never followed"},
      {{FileFinding::kNothingWritten, ENOSPC},
       "the system took nothing of a write"},
      {{FileFinding::kLeftoverInTheWay, EPERM},
       "the name is taken by a link, a directory, a read-only or special "
       "file, left as it is"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureReason(c.failure), c.reason)
        << static_cast<int>(c.failure.finding) << " " << c.failure.error;
  }
}

// A second name is the layer's own finding: a system's EMLINK is told as
// the system tells it.
TEST(FailureReasonTest, SystemErrorsAreNotTakenForFindings) {
  EXPECT_EQ(FailureReason(FileFailure::System(EMLINK)), std::strerror(EMLINK));
  EXPECT_EQ(FailureReason(EMLINK), std::strerror(EMLINK));
}

}  // namespace
}  // namespace kestro
