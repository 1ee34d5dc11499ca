#ifndef KESTRO_TRIM_ARCHIVE_PRUNING_H_
#define KESTRO_TRIM_ARCHIVE_PRUNING_H_

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/syscalls.h"

namespace kestro {

// Which of a log's archive files are older than the months it keeps, and
// which of those are the program's own.
struct ArchivePruning {
  // The names removed (or, for a dry run, that would be).
  std::vector<std::string> removed;
  // Whether they were removed: false for a dry run's look.
  bool removing = false;
  // Files of an old month that stay, each with why: "NAME (a symbolic
  // link)".
  std::vector<std::string> kept;
  // Why a file could not be looked at or removed, or the directory not
  // synced; empty when none failed.
  std::string failure;
};

// What --keep-months asks of one log's archives.
struct PruningRequest {
  std::string log_name;
  // The log's directory, as an absolute path, as the members record it.
  std::string board;
  // The log, whose owner the files must have.
  struct stat log {};
  std::string archive_directory;
  // The run's month (ArchiveFile::MonthNumber) and the months kept, the
  // run's own among them.
  int this_month = 0;
  int keep_months = 1;
};

// The log's archive files in the archive directory whose month lies before
// the last `keep_months`, removed when `remove` (with the rights of the
// log's owner, the directory synced afterwards) or only found. Only the
// program's own go: a regular file with one name, of the log's owner,
// whose first member names the log and its board. Every other file
// stays, and so does a file whose name is taken by another meanwhile.
ArchivePruning PruneArchives(Syscalls& syscalls, const PruningRequest& request,
                             bool remove);

}  // namespace kestro

#endif  // KESTRO_TRIM_ARCHIVE_PRUNING_H_
