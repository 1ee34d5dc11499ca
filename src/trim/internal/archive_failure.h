#ifndef KESTRO_TRIM_INTERNAL_ARCHIVE_FAILURE_H_
#define KESTRO_TRIM_INTERNAL_ARCHIVE_FAILURE_H_

#include <string_view>

#include "trim/log_archive.h"

namespace kestro {

// "what: the system's reason for `error`".
ArchiveFailure SystemFailure(std::string_view what, int error);

}  // namespace kestro

#endif  // KESTRO_TRIM_INTERNAL_ARCHIVE_FAILURE_H_
