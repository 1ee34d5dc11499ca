#ifndef KESTRO_FILES_FAILURE_REASON_H_
#define KESTRO_FILES_FAILURE_REASON_H_

#include <string>

#include "files/file_failure.h"

namespace kestro {

// What a failure found, in words: the system's own text for an errno value,
// or what a check of the file layer found.
std::string FailureReason(const FileFailure& failure);
// An errno value in words.
std::string FailureReason(int error);

}  // namespace kestro

#endif  // KESTRO_FILES_FAILURE_REASON_H_
