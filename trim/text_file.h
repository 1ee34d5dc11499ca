#ifndef KESTRO_TRIM_TEXT_FILE_H_
#define KESTRO_TRIM_TEXT_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "trim/syscalls.h"

namespace kestro {

inline constexpr std::size_t kMaxLineLength = 255;
// One system call per 64 KiB instead of per 128 bytes.
inline constexpr std::size_t kTransferBufferSize = 64 * 1024;
// How much a written file may hold in the page cache before its writeback
// is started: writing to disk then goes on while the pass works.
inline constexpr std::size_t kWritebackChunk = 8 * 1024 * 1024;
inline constexpr char kEndOfFileMark = 26;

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

 private:
  friend class FileLayer;
  enum class Mode { kClosed, kReading, kWriting };

  // Drops the descriptor and the buffered bytes; the name and where the
  // last line lay stay.
  void Forget();

  std::string name_;
  Mode mode_ = Mode::kClosed;
  int descriptor_ = -1;
  // Which file the descriptor has open, so that its name can be checked.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // The calls that opened the descriptor; they outlive the open handle.
  Syscalls* syscalls_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t fill_ = 0;

  // Reading. The last line ended with a carriage return, so a line feed right
  // behind it still belongs to that line end.
  bool feed_may_follow_ = false;
  // What the line being read held when the file ended in its middle, and
  // the end-of-file marks at the end so far: a file that grows later goes
  // on from there, and one that stays so ends there.
  std::string unfinished_;
  std::size_t marks_at_end_ = 0;
  // Where the buffer's first byte lies in the file, and where the last line
  // taken begins and ends (its line end included); kept when the handle is
  // closed, until it is opened again.
  std::uint64_t buffer_offset_ = 0;
  std::uint64_t line_start_ = 0;
  std::uint64_t line_end_ = 0;

  // Writing: bytes written since the last writeback was started, and
  // whether any was written since the last sync.
  std::size_t unsynced_ = 0;
  bool dirty_ = false;
};

// The operations on text files, and the one failure code they share. A
// failing operation stores a nonzero code (an errno value), replacing any
// pending one; only TakeFailureCode clears it. While a code is pending,
// reading, writing and replacing do nothing; opening, closing and removing
// are still carried out.
//
// Files are regular files only: a name that is a directory, FIFO, socket or
// device counts as missing. A file without its owner-write bit is read-only,
// for root as well: it cannot be appended to or replaced. No operation opens
// a file through a symbolic link, nor writes to a file with a second name.
class FileLayer {
 public:
  explicit FileLayer(Syscalls& syscalls);

  // True for a regular file, after following symbolic links. Never touches
  // the failure code.
  bool FileExists(std::string_view name);

  // Each opening closes an open handle first, then names it (cut to 79
  // characters). On failure the handle stays closed. A name that is a
  // symbolic link fails with ELOOP.
  void OpenForReading(TextFile& file, std::string_view name);
  // Creates a new file that only its owner can read and write; fails with
  // EEXIST when the name is taken, whatever by.
  void CreateTextFile(TextFile& file, std::string_view name);
  // Opens a file for writing at its end, creating it when it is missing,
  // after cutting it at the first end-of-file mark among its last 128
  // bytes. A file with more than one name fails with EMLINK.
  void OpenForAppending(TextFile& file, std::string_view name);

  // The next line into `line`: up to a carriage return, a line feed or the
  // pair, which is consumed. At most the first 255 characters are kept; the
  // rest of a longer line is skipped. An end-of-file mark ends the file only
  // when nothing but further marks follows it; anywhere else it is a
  // character of its line. False, with `line` empty, when no whole line is
  // left: a last line without a line end waits for TakeUnfinishedLine, so
  // that a file that is still being written can be read on where it grows.
  bool ReadLine(TextFile& file, std::string& line);
  // The last line, when the file ends without a line end; false when there
  // is none. Marks at the end are dropped.
  bool TakeUnfinishedLine(TextFile& file, std::string& line);
  // Where in the file the last line that ReadLine or TakeUnfinishedLine
  // gave begins, and where it ends with its line end: the bytes the line
  // takes in the file, whatever its text holds.
  std::uint64_t LineStart(const TextFile& file) const {
    return file.line_start_;
  }
  std::uint64_t LineEnd(const TextFile& file) const { return file.line_end_; }

  // The text, then carriage return and line feed.
  void WriteLine(TextFile& file, std::string_view text);
  // Writes what the buffer holds and syncs the file to the disk, if
  // anything was written since the last sync.
  void SyncTextFile(TextFile& file);
  // The size of an open handle's file now; 0 on failure, which stores the
  // code.
  std::uint64_t FileSize(TextFile& file);

  // Writes what the buffer holds and syncs a file open for writing, then
  // closes it. The handle is closed afterwards in every case.
  void CloseTextFile(TextFile& file);
  // Closes the handle without writing its buffer and removes its name, if
  // the name still holds the handle's file.
  void DiscardTextFile(TextFile& file);
  // Removes what is left under `name` from an interrupted run: a plain
  // regular file with one name that its owner may write. Nothing there is
  // fine; anything else stays and fails with EEXIST.
  void RemoveLeftover(std::string_view name);

  // True when the name of an open handle still holds the file that it has
  // open. Never touches the failure code.
  bool SameFile(const TextFile& file);
  // Gives `file` (open for writing) the owner, group (where the user may
  // set them) and permission bits of the file `from` has open, so that it
  // can take that file's place. A read-only `from` cannot be replaced and
  // fails with EACCES, `file` unchanged.
  void TakeOwnership(TextFile& file, const TextFile& from);
  // Puts `file` (open for writing) in the place of `replaced` (open) with
  // one rename, so that `replaced`'s name never goes missing: `file`'s
  // buffer is written and synced first. `file` takes the name; both stay
  // open. Nothing is done while a code is pending: a new file that may be
  // incomplete never takes another's place.
  void ReplaceFile(TextFile& file, TextFile& replaced);
  // Syncs the current directory, so that a rename in it is durable.
  void SyncDirectory();

  // The pending code, or 0; resets it to 0.
  int TakeFailureCode();

 private:
  bool OpenFile(TextFile& file, std::string_view name, int flags,
                bool for_writing);
  int CheckOpened(TextFile& file, int descriptor, bool for_writing);
  bool CutAtEndOfFileMark(TextFile& file);
  bool Refill(TextFile& file);
  void Put(TextFile& file, std::string_view bytes);
  void Flush(TextFile& file);
  void Fsync(TextFile& file);
  bool GiveOwnerAndMode(int descriptor, const struct stat& owner);
  void Fail(int code);
  void FailFromErrno();

  Syscalls& syscalls_;
  int failure_code_ = 0;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_TEXT_FILE_H_
