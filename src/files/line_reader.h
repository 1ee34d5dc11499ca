#ifndef KESTRO_FILES_LINE_READER_H_
#define KESTRO_FILES_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/file_failure.h"
#include "platform/syscalls.h"

namespace kestro {

inline constexpr std::size_t kMaxLineLength = 255;
// How much of a file read stays in the page cache behind the reading, and
// how much a written file may hold there before its writeback is started.
inline constexpr std::size_t kWritebackChunk = 64 * 1024 * 1024;
inline constexpr char kEndOfFileMark = 26;

// One line as the reader found it. Its views stay valid until the next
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

// A stretch of whole lines in a reader's buffer, and where it begins in the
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

// Reads the lines of one open descriptor through a buffer of its own: a
// line ends at a carriage return, a line feed or the pair. At most a line's
// first 255 characters are kept; the rest of a longer line is skipped. An
// end-of-file mark ends the file only when nothing but further marks
// follows it; anywhere else it is a character of its line. A last line
// without a line end waits for UnfinishedLine, so that a file that is still
// being written can be read on where it grows.
class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Makes the buffer `capacity` bytes, unless it is already.
  void Reserve(std::size_t capacity);
  // Reads `descriptor` from its start, as a new file.
  void Start(Syscalls& syscalls, int descriptor);
  // Drops the descriptor and the buffered bytes; where the last line lay
  // stays.
  void Stop();

  // The next whole line the buffer holds, or kMore.
  LineRead NextLine(Line& line);
  // Reads on into the buffer, keeping a line it holds only the start of.
  // A run of end-of-file marks that ends what was read is read again, so
  // that a line a DOS program wrote over them arrives whole. False at the
  // end of the file (nothing but those marks again). One read asks for at
  // most `at_most` bytes.
  FileResult<bool> ReadMore(std::size_t at_most = SIZE_MAX);
  // The stretch of whole lines that the buffer holds from the reading
  // position on: it ends with a line end. Empty when there is none, or while
  // a long line is being skipped.
  Stretch WholeLines();
  // Takes every line of a stretch that WholeLines gave.
  void ConsumeStretch(const Stretch& stretch);
  // The last line, once every whole line was taken, when the file ends
  // without a line end; false when there is none. Marks at the end are
  // dropped, and stay unread for a DOS program to write over.
  bool UnfinishedLine(Line& line);

  // How far the file has been read, without a run of end-of-file marks at
  // the end of what was read: a file now shorter than that was cut in place
  // by another program.
  std::uint64_t ReadSoFar() const;
  // Reads the file again from its start.
  FileFailure ReadFromStart();
  // Where the last line taken begins, and where it ends with its line end:
  // the bytes the line takes in the file, whatever its text holds. Kept
  // after Stop, until the next Start.
  std::uint64_t line_start() const { return line_start_; }
  std::uint64_t line_end() const { return line_end_; }

 private:
  // Where a byte of the buffer lies in the file.
  std::uint64_t OffsetOf(const char* in_buffer) const {
    return buffer_offset_ +
           static_cast<std::uint64_t>(in_buffer - buffer_.get());
  }
  void Rewind();
  bool SkipFeedAfterReturn();
  void EndLine(const char* stop);
  void StartLongLine(const char* begin);
  LineRead GoOnWithLongLine(Line& line, const char* stop);
  void KeepUnread();
  std::size_t GiveBackEndMarks();
  FileFailure ReadIntoBuffer(std::size_t marks, std::size_t at_most);
  int MarksOverwritten(std::size_t index, std::size_t count);
  void ReleaseReadPages();

  Syscalls* syscalls_ = nullptr;
  int descriptor_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t position_ = 0;
  std::size_t fill_ = 0;
  // A line the buffer holds only the start of stays at position_, at the
  // buffer's front after the next read, so that a file that grows goes on
  // where it ended. The last line ended with a carriage return at the
  // buffer's end, so a line feed right behind it still belongs to it.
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
  // taken begins and ends (its line end included).
  std::uint64_t buffer_offset_ = 0;
  std::uint64_t line_start_ = 0;
  std::uint64_t line_end_ = 0;
  // Where the pages behind the reading were last given back.
  std::uint64_t released_ = 0;
};

}  // namespace kestro

#endif  // KESTRO_FILES_LINE_READER_H_
