#ifndef KESTRO_TRIM_ARCHIVE_FILES_H_
#define KESTRO_TRIM_ARCHIVE_FILES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/syscalls.h"

namespace kestro {

// One of a log's archive files, found by its name: the log's name, the
// year and the month, as ArchiveFileName makes it.
struct ArchiveFile {
  std::string name;
  int year = 0;
  int month = 0;
  // Months since the year 0, to compare and count months by.
  int MonthNumber() const { return year * 12 + month - 1; }
};

// The month that `name` gives as an archive of `log_file_name`
// ("ACTIVITY.001-2026-12.gz"), or nothing when it is no such name.
std::optional<ArchiveFile> ArchiveFileOf(std::string_view log_file_name,
                                         std::string_view name);

// The archive files of `log_file_name` among `names`, oldest month first.
std::vector<ArchiveFile> ArchiveFilesAmong(
    std::string_view log_file_name, const std::vector<std::string>& names);

// The names in the directory open as `directory`, or nothing with errno
// set.
std::optional<std::vector<std::string>> DirectoryNames(Syscalls& syscalls,
                                                       int directory);

}  // namespace kestro

#endif  // KESTRO_TRIM_ARCHIVE_FILES_H_
