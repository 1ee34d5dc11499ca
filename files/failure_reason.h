#ifndef KESTRO_FILES_FAILURE_REASON_H_
#define KESTRO_FILES_FAILURE_REASON_H_

#include <string>

namespace kestro {

// A failure code of the file layer in words: the system's own text, or,
// for the codes that the layer's own checks store, what the check found.
std::string FailureReason(int code);

}  // namespace kestro

#endif  // KESTRO_FILES_FAILURE_REASON_H_
