#include "files/failure_reason.h"

#include <cerrno>
#include <cstring>

namespace kestro {
namespace {

constexpr char kSymbolicLinkReason[] =
    "the name is a symbolic link, which is never followed";
constexpr char kTakenReason[] =
    "the name is taken by a link, a directory, a read-only or special file, "
    "left as it is";

}  // namespace

std::string FailureReason(const FileFailure& failure) {
  switch (failure.finding) {
    case FileFinding::kNone:
      return "no failure code";
    case FileFinding::kSystemError:
      return FailureReason(failure.error);
    case FileFinding::kNotOpen:
      return "the file is not open for it";
    case FileFinding::kNotRegular:
      return "not a regular file";
    case FileFinding::kReadOnly:
      return "read-only file";
    case FileFinding::kSecondName:
      return "the file has a second name, so it is not written";
    case FileFinding::kSymbolicLink:
      return kSymbolicLinkReason;
    case FileFinding::kNothingWritten:
      return "the system took nothing of a write";
    case FileFinding::kLeftoverInTheWay:
      return kTakenReason;
  }
  return "no failure code";
}

// A link met where none is followed, and a name that an exclusive creation
// found taken, say what the name holds rather than the system's terse text.
std::string FailureReason(int error) {
  switch (error) {
    case 0:
      return "no failure code";
    case ELOOP:
      return kSymbolicLinkReason;
    case EEXIST:
      return kTakenReason;
    default:
      return std::strerror(error);
  }
}

}  // namespace kestro
