/*
 * Turns an errno-style code into text for a message: zero and three particular codes get fixed
 * wording of their own, and any other value gets strerror's text.
 */
#include "files/failure_reason.h"

#include <cerrno>
#include <cstring>

namespace kestro {

std::string FailureReason(int code) {
  switch (code) {
    case 0:
      return "no failure code";
    case ELOOP:
      return "the name is a symbolic link, which is never followed";
    case EMLINK:
      return "the file has a second name, so it is not written";
    case EEXIST:
      return "the name is taken by a link, a directory, a read-only or "
             "special file, left as it is";
    default:
      return std::strerror(code);
  }
}

}  // namespace kestro
