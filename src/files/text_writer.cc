#include "files/text_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/line_reader.h"

namespace kestro {
namespace {

// A stretch this long is written from where it lies rather than copied
// into the buffer first.
constexpr std::size_t kDirectWriteSize = 256 * 1024;

FileFailure FailureFromErrno() {
  return FileFailure::System(errno != 0 ? errno : EIO);
}

}  // namespace

void TextWriter::Reserve(std::size_t capacity) {
  if (buffer_ && capacity_ == capacity) return;
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
  capacity_ = capacity;
}

void TextWriter::Start(Syscalls& syscalls, int descriptor) {
  Stop();
  syscalls_ = &syscalls;
  descriptor_ = descriptor;
}

void TextWriter::Stop() {
  syscalls_ = nullptr;
  descriptor_ = -1;
  fill_ = 0;
  unsynced_ = 0;
  dirty_ = false;
}

void TextWriter::WriteLine(std::string_view text, FileFailure& failure) {
  if (text.size() + 2 < capacity_ - fill_) {
    char* const end = buffer_.get() + fill_;
    std::memcpy(end, text.data(), text.size());
    end[text.size()] = '\r';
    end[text.size() + 1] = '\n';
    fill_ += text.size() + 2;
    return;
  }
  Put(text, failure);
  Put("\r\n", failure);
}

void TextWriter::Put(std::string_view bytes, FileFailure& failure) {
  while (!bytes.empty() && !failure.failed()) {
    const std::size_t n = std::min(bytes.size(), capacity_ - fill_);
    std::memcpy(buffer_.get() + fill_, bytes.data(), n);
    fill_ += n;
    bytes.remove_prefix(n);
    if (fill_ == capacity_) WriteBuffer(failure);
  }
}

void TextWriter::WriteBytes(std::string_view bytes, FileFailure& failure) {
  if (bytes.size() < kDirectWriteSize) {
    Put(bytes, failure);
    return;
  }
  WriteBuffer(failure);
  if (!failure.failed()) WriteOut(bytes.data(), bytes.size(), failure);
}

void TextWriter::WriteBuffer(FileFailure& failure) {
  const std::size_t size = fill_;
  fill_ = 0;
  if (size > 0) WriteOut(buffer_.get(), size, failure);
}

void TextWriter::WriteOut(const char* bytes, std::size_t size,
                          FileFailure& failure) {
  while (size > 0) {
    const std::size_t piece = std::min(size, kLargestWrite);
    if (!WritePiece(bytes, piece, failure)) return;
    bytes += piece;
    size -= piece;
  }
}

// A short write is no failure yet: the rest is written as well, and a
// write that then fails tells why (a full disk, a file size limit).
bool TextWriter::WritePiece(const char* bytes, std::size_t size,
                            FileFailure& failure) {
  for (std::size_t done = 0; done < size;) {
    ssize_t written;
    do {
      written = syscalls_->Write(descriptor_, bytes + done, size - done);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
      failure = FailureFromErrno();
      return false;
    }
    if (written == 0) {
      failure = {FileFinding::kNothingWritten};
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  dirty_ = true;
  if ((unsynced_ += size) >= kWritebackChunk) {
    // Only a hint: the fsync at closing reports what did not reach the disk.
    syscalls_->StartWriteback(descriptor_);
    unsynced_ = 0;
  }
  return true;
}

void TextWriter::Fsync(FileFailure& failure) {
  if (syscalls_->Fsync(descriptor_) != 0) {
    failure = FailureFromErrno();
  } else {
    dirty_ = false;
  }
}

void TextWriter::Sync(FileFailure& failure) {
  WriteBuffer(failure);
  if (!failure.failed() && dirty_) Fsync(failure);
}

}  // namespace kestro
