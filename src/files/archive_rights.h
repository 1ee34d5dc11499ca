#ifndef KESTRO_FILES_ARCHIVE_RIGHTS_H_
#define KESTRO_FILES_ARCHIVE_RIGHTS_H_

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/syscalls.h"

namespace kestro {

// Why a file that is to receive a log's lines is not the log's own, in
// words, or nothing: it must belong to the log's owner and grant no one a
// right that the log does not grant, by its permission bits (its group's
// read and write only to the log's group, or to no one beyond the log's
// others) and by its access control list (none, or the log's own).
// `file` is open as `file_descriptor`, the log as `log_descriptor`.
std::optional<std::string> NotTheLogsOwn(Syscalls& syscalls,
                                         int file_descriptor,
                                         const struct stat& file,
                                         int log_descriptor,
                                         const struct stat& log);

}  // namespace kestro

#endif  // KESTRO_FILES_ARCHIVE_RIGHTS_H_
