#ifndef KESTRO_TRIM_ARCHIVE_CHECK_H_
#define KESTRO_TRIM_ARCHIVE_CHECK_H_

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/syscalls.h"

namespace kestro {

// The log whose archives are checked, open for reading: whose members they
// must hold, and whose owner and mode the files must have.
struct ArchivedLog {
  std::string name;
  // The log's directory, as an absolute path, as the members record it.
  std::string board;
  int descriptor = -1;
  struct stat status {};
};

// What one archive file holds, as far as it was read, and the first thing
// found wrong in it.
struct ArchiveFileCheck {
  std::uint64_t runs = 0;  // an old-format stretch counts as one
  std::uint64_t members = 0;
  std::uint64_t bytes = 0;       // inflated
  std::uint64_t compressed = 0;  // the file's size
  // YYYYMMDD, 0 when no run records one: the first and last archived
  // session of the file's runs.
  std::uint32_t first_date = 0;
  std::uint32_t last_date = 0;
  // Empty when the file is whole; else what is wrong, and where.
  std::string fault;
  // What is not yet whole but no fault: the run that a trim is writing
  // now, whose last member is still to come.
  std::string note;
};

// What one run leaves for the next to agree with: the session that the log
// began with after it, which the next run's first archived session must
// be. Carried from file to file of a log, oldest first.
struct SessionChain {
  std::uint32_t first_kept_date = 0;  // 0: unknown, nothing to agree with
};

// Reads the archive file `name` in the directory open as `directory`
// through once, without following a link and changing nothing: every
// member's CRC and length; each recorded run's members, totals and
// SHA-256; that its session dates follow on from the run before (`chain`,
// which it moves on); that every member is of `log`, and that the file is
// the log's owner's and grants no more than the log does. A last run
// without its last member, in a file that a trim holds locked for
// writing, is one being written: a note, not a fault. Call it with the
// rights of the log's owner.
ArchiveFileCheck CheckArchiveFile(Syscalls& syscalls, int directory,
                                  const std::string& name,
                                  const ArchivedLog& log, SessionChain& chain);

// Each archive file of `log` in `archive_directory`, oldest month first,
// checked by CheckArchiveFile with the rights of the log's owner, the
// session dates carried from one file to the next, and handed to `checked`
// with its path as the archive's directory names it. Why the directory
// cannot be read, or nothing.
std::optional<std::string> CheckLogArchives(
    Syscalls& syscalls, const ArchivedLog& log,
    const std::string& archive_directory,
    const std::function<void(const std::string& path,
                             const ArchiveFileCheck& check)>& checked);

}  // namespace kestro

#endif  // KESTRO_TRIM_ARCHIVE_CHECK_H_
