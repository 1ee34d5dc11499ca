#ifndef KESTRO_FILES_TEXT_FILE_H_
#define KESTRO_FILES_TEXT_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_failure.h"
#include "files/line_reader.h"
#include "files/ownership.h"
#include "files/text_writer.h"
#include "files/watched_file.h"
#include "platform/syscalls.h"

namespace kestro {

// One system call per 4 MiB instead of per 128 bytes: the pass then works
// on long stretches of lines at once.
inline constexpr std::size_t kTransferBufferSize = 4 * 1024 * 1024;

// A handle on one text file: its name, whether it is open for reading or for
// writing, the descriptor and the transfer buffer. Starts closed. Only a
// FileLayer opens, reads, writes and closes it.
class TextFile {
 public:
  TextFile();
  // Closes a descriptor that is still open without writing what the buffer
  // holds, as when the process ends.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  const std::string& name() const { return name_; }
  bool is_open() const { return mode_ != Mode::kClosed; }
  // The file the handle has open.
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  // The file, for a look at who else holds it; the descriptor only while
  // the handle reads.
  WatchedFile watched() const {
    return WatchedFile{device_, inode_,
                       mode_ == Mode::kReading ? descriptor_ : -1};
  }

 private:
  friend class FileLayer;
  enum class Mode { kClosed, kReading, kWriting };

  // Drops the descriptor and the buffered bytes; the name and where the
  // last line read lay stay.
  void Forget();

  std::string name_;
  Mode mode_ = Mode::kClosed;
  int descriptor_ = -1;
  // Which file the descriptor has open, so that its name can be checked.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // The calls that opened the descriptor; they outlive the open handle.
  Syscalls* syscalls_ = nullptr;
  // Reading.
  LineReader reader_;
  TextWriter writer_;
};

// The operations on text files. Each one that can fail returns what it
// found (with the errno value where the system said why): a FileFailure,
// or a FileResult where it gives a value as well. The layer keeps nothing
// of a failure: the caller looks at it at once and stops there, so that
// nothing is written behind a write that failed.
//
// Files are regular files only: a name that is a directory, FIFO, socket or
// device counts as missing. A file without its owner-write bit is read-only,
// for root as well: it cannot be appended to or replaced. No operation opens
// a file through a symbolic link, nor writes to a file with a second name.
class ReplacementFile;

class FileLayer {
 public:
  // `buffer_size` is each handle's transfer buffer, which a test may make
  // small so that every line meets the buffer's edges.
  explicit FileLayer(Syscalls& syscalls,
                     std::size_t buffer_size = kTransferBufferSize);

  // True for a regular file, after following symbolic links.
  bool FileExists(std::string_view name);

  // Each opening closes an open handle first, then names it (cut to 79
  // characters). On failure the handle stays closed. A name that is a
  // symbolic link fails with kSymbolicLink.
  FileFailure OpenForReading(TextFile& file, std::string_view name);
  // Creates a new file that only its owner can read and write; fails with
  // EEXIST when the name is taken, whatever by.
  FileFailure CreateTextFile(TextFile& file, std::string_view name);
  // Opens a file for writing at its end, creating it when it is missing,
  // after cutting it at the first end-of-file mark among its last 128
  // bytes. A file with more than one name fails with kSecondName.
  FileFailure OpenForAppending(TextFile& file, std::string_view name);

  // Reading, as LineReader does it, on a handle open for reading: the next
  // whole line the buffer holds, or kMore. A handle not open for reading
  // holds none: the ReadMore that follows says why.
  LineRead NextLine(TextFile& file, Line& line);
  // Reads on into the buffer, keeping a line it holds only the start of.
  // A run of end-of-file marks that ends what was read is read again, so
  // that a line a DOS program wrote over them arrives whole. False at the
  // end of the file (nothing but those marks again). One read asks for at
  // most `at_most` bytes.
  FileResult<bool> ReadMore(TextFile& file, std::size_t at_most = SIZE_MAX);
  // How far the file has been read, without a run of end-of-file marks at
  // the end of what was read: a file now shorter than that was cut in place
  // by another program.
  std::uint64_t ReadSoFar(const TextFile& file) const;
  // Reads the file again from its start, as a new file: for one that was
  // cut in place.
  FileFailure ReadFromStart(TextFile& file);
  // The stretch of whole lines that the buffer holds from the reading
  // position on: it ends with a line end. Empty when there is none, or while
  // a long line is being skipped.
  Stretch WholeLines(TextFile& file);
  // Takes every line of a stretch that WholeLines gave.
  void ConsumeStretch(TextFile& file, const Stretch& stretch);
  // The last line, once every whole line was taken, when the file ends
  // without a line end; false when there is none, and on a handle not open
  // for reading. Marks at the end are dropped.
  bool UnfinishedLine(TextFile& file, Line& line);

  // Where in the file the last line read begins, and where it ends with its
  // line end: the bytes the line takes in the file, whatever its text holds.
  std::uint64_t LineStart(const TextFile& file) const {
    return file.reader_.line_start();
  }
  std::uint64_t LineEnd(const TextFile& file) const {
    return file.reader_.line_end();
  }

  // The text, then carriage return and line feed.
  FileFailure WriteLine(TextFile& file, std::string_view text);
  // Bytes as they are, lines with their line ends: a long stretch is
  // written straight from where it lies.
  FileFailure WriteBytes(TextFile& file, std::string_view bytes);
  // Writes what the buffer holds, without a sync: SyncTextFile and
  // CloseTextFile make it durable.
  FileFailure WriteOut(TextFile& file);
  FileFailure SyncTextFile(TextFile& file);
  // The size of an open handle's file now.
  FileResult<std::uint64_t> FileSize(const TextFile& file);
  // Up to `size` bytes of an open handle's file from `offset`, without
  // moving where it reads or writes; what pread returns.
  ssize_t ReadAt(const TextFile& file, std::uint64_t offset, char* into,
                 std::size_t size);
  // What of the extended attributes of an open handle's file this process
  // cannot see (UnseenAttributes); empty when it sees them all.
  std::string UnseenAttributesOf(const TextFile& file);
  // The status of the file an open handle has; false on failure.
  bool StatusOf(const TextFile& file, struct stat& status);

  // Writes what the buffer holds and syncs a file open for writing, then
  // closes it. The handle is closed afterwards in every case; where more
  // than one of those steps failed, the last one says why.
  FileFailure CloseTextFile(TextFile& file);
  // Closes a handle open for writing without writing what its buffer
  // holds, after cutting its file back to `size` bytes: what a failed write
  // left of a record goes again. False when the file could not be cut.
  bool CutBackAndClose(TextFile& file, std::uint64_t size);
  // Removes what is left under `name` from an interrupted run: a plain
  // regular file with one name that its owner may write. Nothing there is
  // fine; anything else stays and fails with kLeftoverInTheWay.
  FileFailure RemoveLeftover(std::string_view name);

  // True when the name of an open handle still holds the file that it has
  // open.
  bool SameFile(const TextFile& file);
  // Syncs the current directory, so that a rename in it is durable.
  FileFailure SyncDirectory();

 private:
  // The replacement's own steps, which ReplacementFile puts in order.
  friend class ReplacementFile;
  // Closes the handle without writing its buffer and removes its name, if
  // the name still holds the handle's file. A name that cannot be removed
  // stays for the next run's leftover removal.
  void DiscardTextFile(TextFile& file);
  // Gives `file` (open for writing) the owner, group, extended attributes
  // (the access control list among them) and permission bits of the file
  // `from` has open, so that it can take that file's place; what it could
  // not give, or nothing. A read-only `from` cannot be replaced: `file`
  // stays unchanged.
  [[nodiscard]] std::optional<OwnershipFailure> CopyOwnership(
      TextFile& file, const TextFile& from);
  // Gives `file` (open for writing, still empty) the file flags that a
  // replacement keeps (file_flags.h) as the file `from` has open has them;
  // a file system without them has none to give.
  FileFailure CopyFileFlags(TextFile& file, const TextFile& from);
  // Puts `file` (open for writing) in the place of `replaced` (open) with
  // one rename, so that `replaced`'s name never goes missing: `file`'s
  // buffer is written and synced first, and a failure there leaves both
  // names as they were. `file` takes the name; both stay open.
  FileFailure ReplaceFile(TextFile& file, TextFile& replaced);
  // A write lease on `file` (open for writing): until EndLease or the
  // file's close, an open of it by any other process waits. False where
  // none is granted.
  bool TakeWriteLease(TextFile& file);
  void EndLease(TextFile& file);

  FileFailure OpenFile(TextFile& file, std::string_view name, int flags,
                       bool for_writing);
  FileFailure CutAtEndOfFileMark(TextFile& file);

  Syscalls& syscalls_;
  const std::size_t buffer_size_;
};

}  // namespace kestro

#endif  // KESTRO_FILES_TEXT_FILE_H_
