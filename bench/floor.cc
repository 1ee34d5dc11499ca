// kestro_floor: the bare bones of a trim, without Kestro's checks, screen
// or lock, to show how fast this machine lets the job go. The read and
// write sizes, the release step and the marks are Kestro's own.
//
//   kestro_floor trim KEEP_BYTES [--read-ahead]
//       reads ./log in 4 MiB reads (with --read-ahead, a second thread reads
//       ahead into three buffers), runs Kestro's mark search over all but
//       its last KEEP_BYTES as a trim that keeps little does (session line,
//       separator, session line, ...), writes the last KEEP_BYTES to ./tmp
//       in 1 MiB writes, drops the read pages behind it every 64 MiB, syncs
//       ./tmp, renames it over ./log and syncs the directory.
//   kestro_floor copy-direct [WRITE_MIB IN_FLIGHT]
//       copies ./log to ./tmp with O_DIRECT writes of WRITE_MIB (default 4),
//       up to IN_FLIGHT (default 8) of them filled or in flight, written by
//       a second thread, the unaligned tail written through the page cache;
//       then the same sync and rename.
//
// Exits 0, or 1 with a message on standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "bench/buffer_queue.h"
#include "files/line_scan.h"
#include "trim/log_lines.h"
#include "files/text_file.h"

namespace kestro::bench {
namespace {

constexpr int kReadAhead = 3;
constexpr std::size_t kAlignment = 4096;

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void WriteAll(int fd, const char* bytes, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, bytes, size, at);
    if (n <= 0) Fail("write");
    bytes += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
}

// Syncs ./tmp, puts it in the place of ./log, syncs the directory.
void PutInPlace(int out) {
  if (::fsync(out) != 0) Fail("fsync");
  if (::rename("tmp", "log") != 0) Fail("rename");
  ::close(out);
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0 || ::fsync(directory) != 0) Fail("directory sync");
  ::close(directory);
}

// Reads ./log in order and drops what was read from the page cache behind
// it, as Kestro does.
class LogReader {
 public:
  LogReader() : fd_(::open("log", O_RDONLY)) {
    if (fd_ < 0) Fail("log");
  }
  ~LogReader() { ::close(fd_); }
  ssize_t Read(char* into, std::size_t size) {
    const ssize_t n = ::read(fd_, into, size);
    if (n < 0) Fail("read");
    read_ += n;
    if (read_ - released_ >= static_cast<off_t>(kWritebackChunk)) {
      ::posix_fadvise(fd_, released_, read_ - released_, POSIX_FADV_DONTNEED);
      released_ = read_;
    }
    return n;
  }
  off_t Size() const {
    struct stat status;
    if (::fstat(fd_, &status) != 0) Fail("fstat");
    return status.st_size;
  }

 private:
  int fd_;
  off_t read_ = 0;
  off_t released_ = 0;
};

int CreateTemp(int extra_flags) {
  const int fd = ::open("tmp", O_WRONLY | O_CREAT | O_EXCL | extra_flags, 0600);
  if (fd < 0) Fail("tmp");
  return fd;
}

// The mark search as a trim that keeps little drives it: a session line,
// then the separator that ends its session, and so on.
std::size_t Search(const char* begin, const char* end) {
  static constexpr std::string_view kMarks[] = {kSessionMark, kSeparatorMark};
  std::size_t lines = 0;
  int mark = 0;
  for (const char* at = begin; at < end; mark ^= 1) {
    const MarkedLine found =
        FindMarkedLine(at, end, kMarks[mark], kMaxLineLength);
    lines += found.lines_before;
    if (found.line == end) break;
    at = FindLineEnd(found.line, end) + 1;
  }
  return lines;
}

// What the trim does with one read: searches it, or writes its kept part.
class TrimSink {
 public:
  TrimSink(off_t keep_from, int out) : keep_from_(keep_from), out_(out) {}
  void Take(const char* bytes, std::size_t size) {
    const off_t end = at_ + static_cast<off_t>(size);
    const std::size_t searched = static_cast<std::size_t>(
        std::clamp<off_t>(keep_from_ - at_, 0, static_cast<off_t>(size)));
    lines_ += Search(bytes, bytes + searched);
    for (std::size_t from = searched; from < size; from += kLargestWrite) {
      const std::size_t piece = std::min(kLargestWrite, size - from);
      WriteAll(out_, bytes + from, piece, written_);
      written_ += static_cast<off_t>(piece);
    }
    at_ = end;
  }
  std::size_t lines() const { return lines_; }

 private:
  const off_t keep_from_;
  const int out_;
  off_t at_ = 0;
  off_t written_ = 0;
  std::size_t lines_ = 0;
};

void TrimInOrder(LogReader& log, TrimSink& sink) {
  const auto buffer = std::make_unique<char[]>(kTransferBufferSize);
  for (ssize_t n; (n = log.Read(buffer.get(), kTransferBufferSize)) > 0;) {
    sink.Take(buffer.get(), static_cast<std::size_t>(n));
  }
}

void TrimWithReadAhead(LogReader& log, TrimSink& sink) {
  BufferQueue queue(kReadAhead, kTransferBufferSize, alignof(std::max_align_t));
  std::thread reader([&] {
    for (;;) {
      BufferQueue::Buffer buffer = queue.TakeEmpty();
      buffer.size = static_cast<std::size_t>(
          std::max<ssize_t>(0, log.Read(buffer.bytes, kTransferBufferSize)));
      const bool more = buffer.size > 0;
      queue.PutFull(buffer);
      if (!more) return;
    }
  });
  for (;;) {
    const BufferQueue::Buffer buffer = queue.TakeFull();
    if (buffer.size == 0) break;
    sink.Take(buffer.bytes, buffer.size);
    queue.PutEmpty(buffer);
  }
  reader.join();
}

int Trim(off_t keep, bool read_ahead) {
  LogReader log;
  const int out = CreateTemp(0);
  TrimSink sink(std::max<off_t>(0, log.Size() - keep), out);
  if (read_ahead) {
    TrimWithReadAhead(log, sink);
  } else {
    TrimInOrder(log, sink);
  }
  PutInPlace(out);
  std::fprintf(stderr, "%zu lines searched\n", sink.lines());
  return 0;
}

int CopyDirect(std::size_t write_size, int in_flight) {
  LogReader log;
  const int out = CreateTemp(O_DIRECT);
  BufferQueue queue(in_flight, write_size, kAlignment);
  off_t written = 0;
  std::thread writer([&] {
    for (;;) {
      const BufferQueue::Buffer buffer = queue.TakeFull();
      if (buffer.size < write_size) return;  // the tail, or nothing
      WriteAll(out, buffer.bytes, buffer.size, written);
      written += static_cast<off_t>(buffer.size);
      queue.PutEmpty(buffer);
    }
  });
  BufferQueue::Buffer buffer = queue.TakeEmpty();
  for (ssize_t n; (n = log.Read(buffer.bytes + buffer.size,
                                write_size - buffer.size)) > 0;) {
    buffer.size += static_cast<std::size_t>(n);
    if (buffer.size < write_size) continue;
    queue.PutFull(buffer);
    buffer = queue.TakeEmpty();
  }
  queue.PutFull(buffer);
  writer.join();
  if (buffer.size > 0) {
    const int flags = ::fcntl(out, F_GETFL);
    if (flags < 0 || ::fcntl(out, F_SETFL, flags & ~O_DIRECT) != 0) {
      Fail("fcntl");
    }
    WriteAll(out, buffer.bytes, buffer.size, written);
  }
  PutInPlace(out);
  return 0;
}

int Usage() {
  std::fputs(
      "usage: kestro_floor trim KEEP_BYTES [--read-ahead]\n"
      "       kestro_floor copy-direct [WRITE_MIB IN_FLIGHT]\n",
      stderr);
  return 2;
}

}  // namespace
}  // namespace kestro::bench

int main(int argc, char** argv) {
  using kestro::bench::Usage;
  if (argc >= 3 && std::string_view(argv[1]) == "trim") {
    const bool read_ahead =
        argc == 4 && std::string_view(argv[3]) == "--read-ahead";
    if (argc == 4 && !read_ahead) return Usage();
    char* end = nullptr;
    const long long keep = std::strtoll(argv[2], &end, 10);
    if (*end != '\0' || keep < 0) return Usage();
    return kestro::bench::Trim(static_cast<off_t>(keep), read_ahead);
  }
  if ((argc == 2 || argc == 4) && std::string_view(argv[1]) == "copy-direct") {
    const int write_mib = argc == 4 ? std::atoi(argv[2]) : 4;
    const int in_flight = argc == 4 ? std::atoi(argv[3]) : 8;
    if (write_mib < 1 || write_mib > 64 || in_flight < 2 || in_flight > 64) {
      return Usage();
    }
    return kestro::bench::CopyDirect(static_cast<std::size_t>(write_mib) << 20,
                                     in_flight);
  }
  return Usage();
}
