#ifndef KESTRO_TRIM_TEXT_FILE_H_
#define KESTRO_TRIM_TEXT_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_failure.h"
#include "files/ownership.h"
#include "files/syscalls.h"
#include "trim/log_holders.h"

namespace kestro {

inline constexpr std::size_t kMaxLineLength = 255;
// One system call per 4 MiB instead of per 128 bytes: the pass then works
// on long stretches of lines at once.
inline constexpr std::size_t kTransferBufferSize = 4 * 1024 * 1024;
// No single write is larger: a larger one has the page cache take larger
// blocks of memory for the new file, and on a virtual machine whose free
// memory goes back to the host those cost far more system time to fill
// (a 1 GiB log kept whole: 1.0 - 1.3 s in 4 MiB writes, 0.5 - 0.6 s in
// 1 MiB writes, as for dd's own copy).
inline constexpr std::size_t kLargestWrite = 1024 * 1024;
// How much a written file may hold in the page cache before its writeback
// is started, and how much of a file read stays in the page cache behind
// the reading: writing to disk goes on while the pass works, and the old
// log's pages are not left for its removal to free.
inline constexpr std::size_t kWritebackChunk = 64 * 1024 * 1024;
inline constexpr char kEndOfFileMark = 26;

// One line as the file layer found it. Its views stay valid until the next
// reading from its file.
struct Line {
  // At most 255 characters.
  std::string_view text;
  // The line's bytes in the file with its line end, when they are exactly
  // `text`, a carriage return and a line feed: they can be written as they
  // stand. Empty otherwise.
  std::string_view raw;
  // Where the line begins in the file.
  std::uint64_t offset = 0;
};

// The line from `begin` to its line end at `stop`; `pair` when that end is
// a carriage return and a line feed.
Line LineOf(const char* begin, const char* stop, bool pair,
            std::uint64_t offset);

// A stretch of whole lines in a handle's buffer, and where it begins in the
// file. Its view stays valid until the next reading from its file.
struct Stretch {
  std::string_view bytes;
  std::uint64_t offset = 0;

  bool empty() const { return bytes.empty(); }
  // Where a byte of the stretch lies in the file.
  std::uint64_t OffsetOf(const char* in_stretch) const {
    return offset + static_cast<std::uint64_t>(in_stretch - bytes.data());
  }
};

enum class LineRead {
  kLine,
  // The buffer holds no whole line more: ReadMore, then look again.
  kMore,
};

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
  std::size_t capacity_ = 0;
  std::size_t position_ = 0;
  std::size_t fill_ = 0;

  // Reading. A line the buffer holds only the start of stays at position_,
  // at the buffer's front after the next read, so that a file that grows
  // goes on where it ended. The last line ended with a carriage return at
  // the buffer's end, so a line feed right behind it still belongs to it.
  bool feed_may_follow_ = false;
  // A line longer than the buffer could hold: its first 255 characters,
  // where it begins, how many bytes it has so far, and how many of them at
  // its end are end-of-file marks (which end the file if nothing follows).
  bool long_line_ = false;
  std::string long_text_;
  std::uint64_t long_start_ = 0;
  std::uint64_t long_size_ = 0;
  std::uint64_t long_marks_ = 0;
  // Where the buffer's first byte lies in the file, and where the last line
  // taken begins and ends (its line end included); kept when the handle is
  // closed, until it is opened again.
  std::uint64_t buffer_offset_ = 0;
  std::uint64_t line_start_ = 0;
  std::uint64_t line_end_ = 0;
  // Where the pages behind the reading were last given back.
  std::uint64_t released_ = 0;

  // Writing: bytes written since the last writeback was started, and
  // whether any was written since the last sync.
  std::size_t unsynced_ = 0;
  bool dirty_ = false;
};

// The operations on text files, and the one failure they share. A failing
// operation stores what it found (with the errno value where the system
// said why), replacing any pending failure; only TakeFailure clears it.
// While a failure is pending, reading, writing and replacing do nothing;
// opening, closing and removing are still carried out.
//
// Files are regular files only: a name that is a directory, FIFO, socket or
// device counts as missing. A file without its owner-write bit is read-only,
// for root as well: it cannot be appended to or replaced. No operation opens
// a file through a symbolic link, nor writes to a file with a second name.
class FileLayer {
 public:
  // `buffer_size` is each handle's transfer buffer, which a test may make
  // small so that every line meets the buffer's edges.
  explicit FileLayer(Syscalls& syscalls,
                     std::size_t buffer_size = kTransferBufferSize);

  // True for a regular file, after following symbolic links. Never touches
  // the failure code.
  bool FileExists(std::string_view name);

  // Each opening closes an open handle first, then names it (cut to 79
  // characters). On failure the handle stays closed. A name that is a
  // symbolic link fails with kSymbolicLink.
  void OpenForReading(TextFile& file, std::string_view name);
  // Creates a new file that only its owner can read and write; fails with
  // EEXIST when the name is taken, whatever by.
  void CreateTextFile(TextFile& file, std::string_view name);
  // Opens a file for writing at its end, creating it when it is missing,
  // after cutting it at the first end-of-file mark among its last 128
  // bytes. A file with more than one name fails with kSecondName.
  void OpenForAppending(TextFile& file, std::string_view name);

  // The next line into `line`: up to a carriage return, a line feed or the
  // pair, which is consumed. At most the first 255 characters are kept; the
  // rest of a longer line is skipped. An end-of-file mark ends the file only
  // when nothing but further marks follows it; anywhere else it is a
  // character of its line. False, with `line` empty, when no whole line is
  // left: a last line without a line end waits for TakeUnfinishedLine, so
  // that a file that is still being written can be read on where it grows.
  bool ReadLine(TextFile& file, std::string& line);
  // The last line, once every whole line was taken, when the file ends
  // without a line end; false when there is none. Marks at the end are
  // dropped.
  bool TakeUnfinishedLine(TextFile& file, std::string& line);

  // ReadLine in the buffer's own terms, without copying: the next whole
  // line the buffer holds, or kMore.
  LineRead NextLine(TextFile& file, Line& line);
  // Reads on into the buffer, keeping a line it holds only the start of.
  // A run of end-of-file marks that ends what was read is read again, so
  // that a line a DOS program wrote over them arrives whole. False at the
  // end of the file (nothing but those marks again), and on a failure,
  // which is stored.
  bool ReadMore(TextFile& file);
  // How far the file has been read, without a run of end-of-file marks at
  // the end of what was read: a file now shorter than that was cut in place
  // by another program.
  std::uint64_t ReadSoFar(const TextFile& file) const;
  // Reads the file again from its start, as a new file: for one that was
  // cut in place.
  void ReadFromStart(TextFile& file);
  // The stretch of whole lines that the buffer holds from the reading
  // position on: it ends with a line end. Empty when there is none, or while
  // a long line is being skipped.
  Stretch WholeLines(TextFile& file);
  // Takes every line of a stretch that WholeLines gave.
  void ConsumeStretch(TextFile& file, const Stretch& stretch);

  // Where in the file the last line that ReadLine or TakeUnfinishedLine
  // gave begins, and where it ends with its line end: the bytes the line
  // takes in the file, whatever its text holds.
  std::uint64_t LineStart(const TextFile& file) const {
    return file.line_start_;
  }
  std::uint64_t LineEnd(const TextFile& file) const { return file.line_end_; }

  // The text, then carriage return and line feed.
  void WriteLine(TextFile& file, std::string_view text);
  // Bytes as they are, lines with their line ends: a long stretch is
  // written straight from where it lies.
  void WriteBytes(TextFile& file, std::string_view bytes);
  // Writes what the buffer holds, and then syncs the file to the disk if
  // anything was written since the last sync.
  void FlushTextFile(TextFile& file);
  void SyncTextFile(TextFile& file);
  // The size of an open handle's file now; 0 on failure, which is stored.
  std::uint64_t FileSize(TextFile& file);

  // Writes what the buffer holds and syncs a file open for writing, then
  // closes it. The handle is closed afterwards in every case.
  void CloseTextFile(TextFile& file);
  // Closes the handle without writing its buffer and removes its name, if
  // the name still holds the handle's file.
  void DiscardTextFile(TextFile& file);
  // Removes what is left under `name` from an interrupted run: a plain
  // regular file with one name that its owner may write. Nothing there is
  // fine; anything else stays and fails with kLeftoverInTheWay. False when it
  // failed.
  bool RemoveLeftover(std::string_view name);

  // True when the name of an open handle still holds the file that it has
  // open. Never touches the pending failure.
  bool SameFile(const TextFile& file);
  // Gives `file` (open for writing) the owner, group, extended attributes
  // (the access control list among them) and permission bits of the file
  // `from` has open, so that it can take that file's place; what it could
  // not give, or nothing. A read-only `from` cannot be replaced: `file`
  // stays unchanged. Never touches the pending failure.
  [[nodiscard]] std::optional<OwnershipFailure> TakeOwnership(
      TextFile& file, const TextFile& from);
  // Puts `file` (open for writing) in the place of `replaced` (open) with
  // one rename, so that `replaced`'s name never goes missing: `file`'s
  // buffer is written and synced first. `file` takes the name; both stay
  // open. Nothing is done while a failure is pending: a new file that may be
  // incomplete never takes another's place.
  void ReplaceFile(TextFile& file, TextFile& replaced);
  // Syncs the current directory, so that a rename in it is durable.
  void SyncDirectory();

  // The pending failure, or none; clears it.
  FileFailure TakeFailure();

 private:
  bool OpenFile(TextFile& file, std::string_view name, int flags,
                bool for_writing);
  // Where a byte of the buffer lies in the file.
  std::uint64_t OffsetOf(const TextFile& file, const char* in_buffer) const {
    return file.buffer_offset_ +
           static_cast<std::uint64_t>(in_buffer - file.buffer_.get());
  }
  FileFailure CheckOpened(TextFile& file, int descriptor, bool for_writing);
  bool CutAtEndOfFileMark(TextFile& file);
  std::size_t GiveBackEndMarks(TextFile& file);
  LineRead GoOnWithLongLine(TextFile& file, Line& line, const char* stop);
  void StartLongLine(TextFile& file, const char* begin);
  void EndLine(TextFile& file, const char* stop);
  void ReleaseReadPages(TextFile& file);
  bool CheckOpenFor(TextFile& file, TextFile::Mode mode);
  bool TakeFeedAfterReturn(TextFile& file);
  void Put(TextFile& file, std::string_view bytes);
  void Flush(TextFile& file);
  void WriteOut(TextFile& file, const char* bytes, std::size_t size);
  bool WritePiece(TextFile& file, const char* bytes, std::size_t size);
  void Fsync(TextFile& file);
  void Fail(FileFinding finding);
  void FailFromErrno();

  Syscalls& syscalls_;
  const std::size_t buffer_size_;
  FileFailure failure_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_TEXT_FILE_H_
