#ifndef KESTRO_TRIM_ARCHIVED_RUN_H_
#define KESTRO_TRIM_ARCHIVED_RUN_H_

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/archive_walk.h"
#include "files/gzip_members.h"
#include "files/run_record.h"
#include "files/text_file.h"
#include "platform/progress.h"
#include "platform/syscalls.h"
#include "trim/archive_files.h"
#include "trim/log_archive.h"
#include "trim/run_digest.h"

namespace kestro {

// The newest run that a log's archive holds, as an undo of a trim finds
// it: in the newest month's file of the log (by the month in its name,
// from the run's month back), the last run of that file, which must be a
// recorded run of this log and board with every member and its totals,
// behind which the file holds nothing but what a stopped run left (filler,
// or a member cut short). The file is opened as the trim's archive is (no
// link followed, a regular file with one name, the log's owner's and
// granting no more than the log; as root with the owner's rights) and
// locked against a trim of it. Before anything is written, the run is
// inflated through and checked against its totals: every member's CRC and
// length, the bytes, the lines and the SHA-256.
class ArchivedRun {
 public:
  // `board` is the log's directory, as an absolute path; the log's archive
  // files are looked for from `year` and `month` back.
  ArchivedRun(FileLayer& files, Syscalls& syscalls, const TextFile& old_log,
              std::string directory, std::string board, int year, int month);
  ~ArchivedRun();
  ArchivedRun(const ArchivedRun&) = delete;
  ArchivedRun& operator=(const ArchivedRun&) = delete;

  // Whether the run is to be put back and the file cut, or only looked at
  // (a dry run: read only, no lock).
  enum class Use { kRestore, kLook };
  // Finds and checks the run, or says why it cannot be put back. A file
  // refused stays as it was.
  std::optional<ArchiveFailure> Find(Use use);

  // The run's archived bytes, inflated, in order, each piece handed to
  // `take`, which returns false to stop; a member that fails zlib's check
  // ends it with the failure.
  std::optional<ArchiveFailure> Inflate(
      const std::function<bool(std::string_view bytes)>& take);

  // The header lines that the old log began with, each with CR LF, as the
  // undo writes them in front of the run's bytes.
  std::string HeaderText() const;
  // Whether `log` begins with the header lines and every byte of the run:
  // an undo of it that was stopped after the log was replaced, before the
  // archive was cut back.
  bool IsBackIn(const TextFile& log);

  // Once the log holds the run's lines again: the file cut back to where
  // the run began and synced, and a file left empty removed, its directory
  // synced. A file that has changed since the run was found is not cut.
  std::optional<ArchiveFailure> CutBack();

  const std::string& path() const { return path_; }
  const RunTotals& totals() const { return *run_.totals; }
  const RunIdentity& identity() const { return run_.identity; }
  // Where the run begins in its file, and the file's size when it was
  // found.
  std::uint64_t begin() const { return run_.begin; }
  std::uint64_t file_size() const { return size_; }

 private:
  std::optional<ArchiveFailure> FindIn(Use use);
  // Opens the newest file of the log, or says that there is none.
  std::optional<ArchiveFailure> OpenNewest(Use use);
  std::optional<ArchiveFailure> CheckFile();
  std::optional<ArchiveFailure> PickRun(const ArchiveWalk& walk);
  std::optional<ArchiveFailure> CheckRun();
  void CloseFile();
  ArchiveFailure Refused(std::string why) const;
  ArchiveFailure NotOwn(std::string why) const;

  FileLayer& files_;
  Syscalls& syscalls_;
  const TextFile& old_log_;
  const std::string directory_;
  const GzipRecord record_;
  const int year_;
  const int month_;
  struct stat log_ {};
  int directory_descriptor_ = -1;
  int descriptor_ = -1;
  std::string file_name_;
  std::string path_;
  // The log's archive files not yet looked at, oldest month first.
  std::vector<ArchiveFile> months_;
  std::uint64_t size_ = 0;
  ArchiveRun run_;
  // The run's first bytes, as its check inflated them.
  std::string head_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_ARCHIVED_RUN_H_
