#ifndef KESTRO_FILES_TEXT_WRITER_H_
#define KESTRO_FILES_TEXT_WRITER_H_

#include <cstddef>
#include <memory>
#include <string_view>

#include "files/file_failure.h"
#include "platform/syscalls.h"

namespace kestro {

// No single write is larger: a larger one has the page cache take larger
// blocks of memory for the new file, and on a virtual machine whose free
// memory goes back to the host those cost far more system time to fill
// (a 1 GiB log kept whole: 1.0 - 1.3 s in 4 MiB writes, 0.5 - 0.6 s in
// 1 MiB writes, as for dd's own copy).
inline constexpr std::size_t kLargestWrite = 1024 * 1024;

// Writes text to one open descriptor through a buffer of its own. A failed
// call returns what the system said (or what was found); what the buffer
// held then is lost, so that the caller stops writing there.
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Makes the buffer `capacity` bytes, unless it is already.
  void Reserve(std::size_t capacity);
  void Start(Syscalls& syscalls, int descriptor);
  // Drops the descriptor and what the buffer holds.
  void Stop();

  // The text, then carriage return and line feed.
  FileFailure WriteLine(std::string_view text);
  // Bytes as they are, lines with their line ends: a long stretch is
  // written straight from where it lies.
  FileFailure WriteBytes(std::string_view bytes);
  // Writes the whole buffer; what a failed or short write held is lost.
  FileFailure WriteBuffer();
  // Syncs the file to the disk, whatever was written.
  FileFailure Fsync();
  // WriteBuffer, then Fsync if anything was written since the last sync.
  FileFailure Sync();
  // A buffer the size of the transfer buffer, for a look at the file
  // before anything is written.
  char* scratch() { return buffer_.get(); }

 private:
  FileFailure Put(std::string_view bytes);
  FileFailure WriteOut(const char* bytes, std::size_t size);
  FileFailure WritePiece(const char* bytes, std::size_t size);

  Syscalls* syscalls_ = nullptr;
  int descriptor_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t fill_ = 0;
  // Bytes written since the last writeback was started, and whether any
  // was written since the last sync.
  std::size_t unsynced_ = 0;
  bool dirty_ = false;
};

}  // namespace kestro

#endif  // KESTRO_FILES_TEXT_WRITER_H_
