#ifndef KESTRO_TRIM_TEXT_FILE_H_
#define KESTRO_TRIM_TEXT_FILE_H_

#include <cstddef>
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

  // Drops the descriptor and the buffered bytes; the name stays.
  void Forget();

  std::string name_;
  Mode mode_ = Mode::kClosed;
  int descriptor_ = -1;
  // The calls that opened the descriptor; they outlive the open handle.
  Syscalls* syscalls_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t fill_ = 0;
  // Where the first end-of-file mark in the buffer is, or fill_. Reading
  // never passes it.
  std::size_t mark_ = 0;
  // Bytes written since the last writeback was started.
  std::size_t unsynced_ = 0;
};

// The operations on text files, and the one failure code they share. A
// failing operation stores a nonzero code, replacing any pending one; only
// TakeFailureCode clears it. While a code is pending, ReadLine and WriteLine
// do nothing; opening, closing, erasing and renaming are still carried out.
//
// Files are regular files only: a name that is a directory, FIFO, socket or
// device counts as missing. A file without its owner-write bit is read-only,
// for root as well: it cannot be created over, appended to or erased.
class FileLayer {
 public:
  explicit FileLayer(Syscalls& syscalls);

  // True for a regular file, after following symbolic links. Never touches
  // the failure code.
  bool FileExists(std::string_view name);

  // Each opening closes an open handle first, then names it (cut to 79
  // characters). On failure the handle stays closed.
  void OpenForReading(TextFile& file, std::string_view name);
  // Creates the file, or empties an existing one; never through a symbolic
  // link planted at the name.
  void CreateTextFile(TextFile& file, std::string_view name);
  // Opens an existing file for writing at its end, after cutting it at the
  // first end-of-file mark among its last 128 bytes.
  void OpenForAppending(TextFile& file, std::string_view name);

  // Replaces `line` with the next line: up to a carriage return (consumed
  // with a line feed right behind it), an end-of-file mark (never consumed)
  // or the end of the file. At most the first 255 characters are kept; the
  // rest of a longer line is skipped. Empty at the end of the file.
  void ReadLine(TextFile& file, std::string& line);
  // The text, then carriage return and line feed.
  void WriteLine(TextFile& file, std::string_view text);
  // True when nothing is left to read or the next character is an
  // end-of-file mark, and while a failure code is pending.
  bool AtEndOfFile(TextFile& file);

  // Writes what the buffer holds and syncs a file open for writing, then
  // closes it. The handle is closed afterwards in every case.
  void CloseTextFile(TextFile& file);
  // Deletes the file of a closed handle's name.
  void EraseFile(TextFile& file);
  // Gives the file of a closed handle's name the new name (cut to 79
  // characters), never replacing an existing file; the handle takes it.
  void RenameFile(TextFile& file, std::string_view new_name);

  // The pending code, or 0; resets it to 0.
  int TakeFailureCode();

 private:
  bool OpenFile(TextFile& file, std::string_view name, int flags,
                bool for_writing);
  int CheckOpened(int descriptor, bool for_writing);
  bool CutAtEndOfFileMark(TextFile& file);
  bool Refill(TextFile& file);
  void SkipLineFeed(TextFile& file);
  void Put(TextFile& file, std::string_view bytes);
  void Flush(TextFile& file);
  bool MoveWithoutReplacing(const std::string& from, const std::string& to);
  void Fail(int code);
  void FailFromErrno();

  Syscalls& syscalls_;
  int failure_code_ = 0;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_TEXT_FILE_H_
