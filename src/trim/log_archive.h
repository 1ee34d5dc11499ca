#ifndef KESTRO_TRIM_LOG_ARCHIVE_H_
#define KESTRO_TRIM_LOG_ARCHIVE_H_

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/gzip_members.h"
#include "files/gzip_tail.h"
#include "files/run_record.h"
#include "files/text_file.h"
#include "platform/syscalls.h"
#include "trim/dropped_bytes.h"
#include "trim/run_digest.h"
#include "trim/stop_messages.h"

namespace kestro {

// Why the archive could not be opened or written, in words, and the stop
// that says so.
struct ArchiveFailure {
  std::string reason;
  StopStep stop = StopStep::kOpeningArchive;
};

// "ACTIVITY.001-2026-12.gz": the log's name, the year and the month.
std::string ArchiveFileName(std::string_view log_file_name, int year,
                            int month);
// The archive's path in `directory` ("." or empty: the log's own).
std::string ArchivePath(std::string_view directory, std::string_view file_name);

// Why `directory` cannot hold an archive of a log that `owner` owns (it is
// missing, not a directory, or reached through a link of another user), or
// nothing. A directory that can is opened into `descriptor` when one is
// given.
std::optional<ArchiveFailure> CheckArchiveDirectory(
    Syscalls& syscalls, const std::string& directory, uid_t owner,
    int* descriptor = nullptr);

// Where the board's own lines begin in the old log, whose first line the
// reader has taken: behind the header and its rule that an earlier trim
// wrote, else at 0. Those two lines are the program's, not the board's, so
// they are never archived.
std::uint64_t BoardLinesStart(FileLayer& files, const TextFile& old_log);

// The dropped ranges from `start` on, clipped to the board's lines.
class BoardLinesSink : public DroppedBytesSink {
 public:
  explicit BoardLinesSink(std::uint64_t start = 0) : start_(start) {}
  void set_start(std::uint64_t start) { start_ = start; }

  void Dropped(std::uint64_t begin, std::uint64_t end) final;

 protected:
  virtual void Take(std::uint64_t begin, std::uint64_t end) = 0;

 private:
  // Cleared once passed: a log read again from its start holds no header.
  std::uint64_t start_;
};

// What an archive would take, for a dry run.
class DroppedBytesCount final : public BoardLinesSink {
 public:
  using BoardLinesSink::BoardLinesSink;
  std::uint64_t bytes() const { return bytes_; }

 private:
  void Take(std::uint64_t begin, std::uint64_t end) override {
    bytes_ += end - begin;
  }
  std::uint64_t bytes_ = 0;
};

// What an interrupt must do to leave the archive as the run found it, for
// a signal handler: cut the file open as `descriptor` back to `cut_to`
// while it still ends at `end`, and remove a new one that is empty then.
struct ArchiveRestore {
  int descriptor;
  int directory;
  std::string name;
  bool is_new;
  const std::atomic<long long>* cut_to;
  const std::atomic<long long>* end;
};

// The compressed archive of what a trim drops: the dropped bytes are read
// back from the old log and appended as gzip members to the archive file,
// which is opened as the error log is (no link followed, a regular file with
// one name that its owner may write), for appending, and locked against a
// second run. Each member records the log and its board; an archive with
// another's members is refused, as is one that is not the log's owner's or
// grants more than the log. As root the directory and the file are opened
// with the rights of the log's owner. A new archive, or an empty one that
// an interrupted run left, gets the log's owner, group and permission bits
// before its first byte. Until the log is replaced, the run's own members
// can be taken out again, so that a stopped run leaves no line archived
// that the log still holds.
class LogArchive final : public BoardLinesSink {
 public:
  // `board` is the log's directory, as an absolute path; `run` names the
  // run in each member it writes.
  LogArchive(FileLayer& files, Syscalls& syscalls, const TextFile& old_log,
             std::string directory, std::string file_name, std::string board,
             RunIdentity run = {});
  // Closes the archive as it stands.
  ~LogArchive() override;
  LogArchive(const LogArchive&) = delete;
  LogArchive& operator=(const LogArchive&) = delete;

  // Opens the archive, or says why not; a refused file stays untouched.
  // `opened` is told what an interrupt must do from the moment the file
  // is open (signals wait until it is told).
  std::optional<ArchiveFailure> Open(
      const std::function<void(const ArchiveRestore&)>& opened = {});

  // The board's lines begin at `start` of the old log: what lies before it
  // is the header of an earlier trim, which the run's totals keep.
  void SkipOldHeader(std::uint64_t start);
  // Everything dropped so far written and durable: the file synced, and
  // its directory when the file is new. Where `run_ends`, the run's last
  // member with its totals goes first; bytes dropped after it (a board
  // that wrote to the old log after it was replaced) make a run of their
  // own, as if a run had trimmed the new log.
  std::optional<ArchiveFailure> MakeDurable(bool run_ends = false);
  // The log has been replaced: what is durable now stays.
  void LogReplaced() { replaced_ = true; }
  // This run's members taken out again, or once the log was replaced
  // those that were not durable then: cut off at the end, or, where
  // another program appended behind them, overwritten by members that
  // hold nothing. A new archive that keeps nothing is removed. The run is
  // over for the archive afterwards.
  void CutBack();
  // The run is done: a new archive that received nothing is removed.
  void Close();

  const std::string& path() const { return path_; }
  // The dropped bytes it was given, before compression.
  std::uint64_t bytes_in() const { return bytes_in_; }

 private:
  void Take(std::uint64_t begin, std::uint64_t end) override;
  void SessionMet(DateNumber date, bool kept) override;
  void NewHeader(std::string_view line, std::string_view rule) override;
  // What the run's last member records, and the same afresh for bytes
  // that come after it.
  RunTotals Totals();
  void StartAfresh();
  std::optional<ArchiveFailure> OpenChecked(
      const std::function<void(const ArchiveRestore&)>& opened);
  std::optional<ArchiveFailure> OpenFile(
      const std::function<void(const ArchiveRestore&)>& opened);
  int OpenByName(int flags);
  bool RemoveRootsLeftover();
  std::optional<ArchiveFailure> CheckTail(GzipTail& tail);
  std::optional<ArchiveFailure> DropInterruptedAppend(const GzipTail& tail);
  std::optional<ArchiveFailure> GiveLogOwnership();
  // The compressing of members, and the buffer the old log is read into.
  void StartMembers();
  void TakeOutOwnBytesFrom(std::uint64_t from);
  ArchiveRestore Restore() const;
  std::optional<ArchiveFailure> SyncDirectory();
  std::optional<ArchiveFailure> Failed(const FileFailure& failure);
  // Removes a new archive by its name while the name still holds it.
  void RemoveIfNew();

  FileLayer& files_;
  Syscalls& syscalls_;
  const TextFile& old_log_;
  const std::string directory_;
  const std::string file_name_;
  const std::string path_;
  const GzipRecord record_;
  struct stat log_ {};
  int directory_descriptor_ = -1;
  int descriptor_ = -1;
  // Made by this run, or an empty leftover that it took over.
  bool created_ = false;
  bool directory_synced_ = false;
  bool replaced_ = false;
  std::uint64_t size_before_ = 0;
  // Where this run's own bytes that are durable end, once written.
  std::uint64_t durable_end_ = 0;
  OwnBytes own_;
  std::uint64_t bytes_in_ = 0;
  // What the run in progress has archived.
  const RunIdentity run_;
  RunDigest digest_;
  RunTotals totals_;
  bool dated_ = false;
  bool run_closed_ = false;
  std::array<std::string, 2> new_header_;
  // The first failure of the writing. The pass hands the dropped bytes on
  // through a sink that returns nothing, so it waits here for MakeDurable;
  // nothing more is written after it.
  FileFailure failure_;
  std::unique_ptr<char[]> scratch_;
  std::unique_ptr<GzipMembers> members_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_LOG_ARCHIVE_H_
