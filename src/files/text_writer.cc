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

FileFailure TextWriter::WriteLine(std::string_view text) {
  if (text.size() + 2 < capacity_ - fill_) {
    char* const end = buffer_.get() + fill_;
    std::memcpy(end, text.data(), text.size());
    end[text.size()] = '\r';
    end[text.size() + 1] = '\n';
    fill_ += text.size() + 2;
    return {};
  }
  if (const FileFailure failure = Put(text); failure.failed()) return failure;
  return Put("\r\n");
}

FileFailure TextWriter::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), capacity_ - fill_);
    std::memcpy(buffer_.get() + fill_, bytes.data(), n);
    fill_ += n;
    bytes.remove_prefix(n);
    if (fill_ == capacity_) {
      if (const FileFailure failure = WriteBuffer(); failure.failed()) {
        return failure;
      }
    }
  }
  return {};
}

FileFailure TextWriter::WriteBytes(std::string_view bytes) {
  if (bytes.size() < kDirectWriteSize) return Put(bytes);
  if (const FileFailure failure = WriteBuffer(); failure.failed()) {
    return failure;
  }
  return WriteOut(bytes.data(), bytes.size());
}

FileFailure TextWriter::WriteBuffer() {
  const std::size_t size = fill_;
  fill_ = 0;
  if (size == 0) return {};
  return WriteOut(buffer_.get(), size);
}

FileFailure TextWriter::WriteOut(const char* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t piece = std::min(size, kLargestWrite);
    if (const FileFailure failure = WritePiece(bytes, piece);
        failure.failed()) {
      return failure;
    }
    bytes += piece;
    size -= piece;
  }
  return {};
}

// A short write is no failure yet: the rest is written as well, and a
// write that then fails tells why (a full disk, a file size limit).
FileFailure TextWriter::WritePiece(const char* bytes, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    ssize_t written;
    do {
      written = syscalls_->Write(descriptor_, bytes + done, size - done);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return FileFailure::FromErrno();
    if (written == 0) return {FileFinding::kNothingWritten};
    done += static_cast<std::size_t>(written);
  }
  dirty_ = true;
  if ((unsynced_ += size) >= kWritebackChunk) {
    // Only a hint: the fsync at closing reports what did not reach the disk.
    syscalls_->StartWriteback(descriptor_);
    unsynced_ = 0;
  }
  return {};
}

FileFailure TextWriter::Fsync() {
  if (syscalls_->Fsync(descriptor_) != 0) return FileFailure::FromErrno();
  dirty_ = false;
  return {};
}

FileFailure TextWriter::Sync() {
  if (const FileFailure failure = WriteBuffer(); failure.failed()) {
    return failure;
  }
  return dirty_ ? Fsync() : FileFailure{};
}

}  // namespace kestro
