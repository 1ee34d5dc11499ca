#ifndef KESTRO_TRIM_LOG_ARCHIVE_H_
#define KESTRO_TRIM_LOG_ARCHIVE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/gzip_members.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "trim/dropped_bytes.h"

namespace kestro {

// Why the archive could not be opened or written, in words.
struct ArchiveFailure {
  std::string reason;
};

// "ACTIVITY.001-2026-12.gz": the log's name, the year and the month.
std::string ArchiveFileName(std::string_view log_file_name, int year,
                            int month);
// The archive's path in `directory` ("." or empty: the log's own).
std::string ArchivePath(std::string_view directory, std::string_view file_name);

// Why `directory` cannot hold an archive (it is missing or not a
// directory), or nothing.
std::optional<ArchiveFailure> CheckArchiveDirectory(
    Syscalls& syscalls, const std::string& directory);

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

// The compressed archive of what a trim drops: the dropped bytes are read
// back from the old log and appended as gzip members to the archive file,
// which is opened as the error log is (no link followed, a regular file with
// one name that its owner may write) and locked against a second run. A new
// archive gets the log's owner, group and permission bits. Until the log is
// replaced, the archive can be cut back to the size it had, so that a
// stopped run leaves no line archived that the log still holds.
class LogArchive final : public BoardLinesSink {
 public:
  LogArchive(FileLayer& files, Syscalls& syscalls, const TextFile& old_log,
             std::string directory, std::string file_name);
  // Closes the archive as it stands.
  ~LogArchive() override;
  LogArchive(const LogArchive&) = delete;
  LogArchive& operator=(const LogArchive&) = delete;

  // Opens the archive, or says why not; a refused file stays untouched.
  std::optional<ArchiveFailure> Open();

  // Everything dropped so far written and durable: the file synced, and
  // its directory when the file is new.
  std::optional<ArchiveFailure> MakeDurable();
  // The log has been replaced: what is durable now stays.
  void LogReplaced() { replaced_ = true; }
  // Back to the size it had before this run, or once the log was replaced
  // to what was durable then; a new archive that keeps nothing is removed.
  // The run is over for the archive afterwards.
  void CutBack();
  // The run is done: a new archive that received nothing is removed.
  void Close();

  const std::string& path() const { return path_; }
  // For an interrupt: the descriptor, and the size to cut back to.
  int descriptor() const { return descriptor_; }
  std::uint64_t size_before() const { return size_before_; }
  // The dropped bytes it was given, before compression.
  std::uint64_t bytes_in() const { return bytes_in_; }

 private:
  void Take(std::uint64_t begin, std::uint64_t end) override;
  std::optional<ArchiveFailure> OpenChecked();
  std::optional<ArchiveFailure> OpenFile();
  std::optional<ArchiveFailure> DropInterruptedAppend();
  std::optional<ArchiveFailure> GiveLogOwnership();
  std::optional<ArchiveFailure> SyncDirectory();
  std::optional<ArchiveFailure> Failed(const FileFailure& failure);
  // Removes a new archive by its name while the name still holds it.
  void RemoveIfNew();

  FileLayer& files_;
  Syscalls& syscalls_;
  const TextFile& old_log_;
  const std::string directory_;
  const std::string path_;
  int descriptor_ = -1;
  bool created_ = false;
  bool directory_synced_ = false;
  bool replaced_ = false;
  std::uint64_t size_before_ = 0;
  std::uint64_t durable_size_ = 0;
  std::uint64_t bytes_in_ = 0;
  FileFailure failure_;
  std::unique_ptr<char[]> scratch_;
  std::unique_ptr<GzipMembers> members_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_LOG_ARCHIVE_H_
