#ifndef KESTRO_FILES_GZIP_MEMBERS_H_
#define KESTRO_FILES_GZIP_MEMBERS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "files/file_failure.h"
#include "files/syscalls.h"

namespace kestro {

// How much of the input goes into one gzip member: large enough that the
// compression loses next to nothing, small enough that a few pieces in
// flight keep the memory small.
inline constexpr std::size_t kGzipPieceSize = 4 * 1024 * 1024;

// zlib's window bits for a gzip stream: the largest window, plus 16 for a
// gzip header and trailer.
inline constexpr int kGzipWindowBits = 15 + 16;

// Appends bytes to an open descriptor as gzip members, one a piece of at
// most kGzipPieceSize (concatenated members are one gzip file to zcat). The
// pieces are compressed by `workers` threads while the caller goes on (none:
// on the caller's thread), at most workers + 1 pieces held at once; the
// members are written in order, on the caller's thread, through `syscalls`.
// After a failure nothing more is written.
class GzipMembers {
 public:
  GzipMembers(Syscalls& syscalls, int descriptor, int level, int workers);
  // Waits for the workers; what was not written is dropped.
  ~GzipMembers();
  GzipMembers(const GzipMembers&) = delete;
  GzipMembers& operator=(const GzipMembers&) = delete;

  void Add(std::string_view bytes, FileFailure& failure);
  // Compresses what is held and writes every member not yet written.
  void Flush(FileFailure& failure);

  // The bytes added, and the bytes written to the descriptor.
  std::uint64_t bytes_in() const { return bytes_in_; }
  std::uint64_t bytes_out() const { return bytes_out_; }

 private:
  struct Piece {
    std::unique_ptr<char[]> in;
    std::size_t in_size = 0;
    std::unique_ptr<char[]> out;
    std::size_t out_capacity = 0;
    std::size_t out_size = 0;
    bool done = false;
    bool failed = false;
  };

  void Submit(std::size_t index);
  void WriteOldest(FileFailure& failure);
  void WriteMember(const Piece& piece, FileFailure& failure);
  void Work();

  Syscalls& syscalls_;
  const int descriptor_;
  const int level_;
  std::vector<Piece> pieces_;
  // The caller's: the piece being filled, the free ones, and those handed
  // on, in the order their members are written.
  bool filling_ = false;
  std::size_t fill_index_ = 0;
  std::vector<std::size_t> free_;
  std::deque<std::size_t> in_flight_;
  // Shared with the workers.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<std::size_t> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;

  std::uint64_t bytes_in_ = 0;
  std::uint64_t bytes_out_ = 0;
};

// One gzip member of `bytes` at `level` into `out`, which holds `capacity`
// bytes (GzipBound of the size is enough); its size, or 0 when zlib
// refused.
std::size_t CompressMember(std::string_view bytes, int level, char* out,
                           std::size_t capacity);
std::size_t GzipBound(std::size_t size);

}  // namespace kestro

#endif  // KESTRO_FILES_GZIP_MEMBERS_H_
