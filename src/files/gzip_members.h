#ifndef KESTRO_FILES_GZIP_MEMBERS_H_
#define KESTRO_FILES_GZIP_MEMBERS_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/file_failure.h"
#include "files/run_record.h"
#include "platform/syscalls.h"

namespace kestro {

// How much of the input goes into one gzip member: large enough that the
// compression loses next to nothing, small enough that a few pieces in
// flight keep the memory small.
inline constexpr std::size_t kGzipPieceSize = 4 * 1024 * 1024;

// zlib's window bits for a gzip stream: the largest window, plus 16 for a
// gzip header and trailer.
inline constexpr int kGzipWindowBits = 15 + 16;

// Which log of which board a gzip member holds the lines of: the log's
// name goes into the member's FNAME field and the board's directory into
// an FEXTRA subfield of its own, so that an archive shows whose it is.
struct GzipRecord {
  std::string log_name;
  std::string board;
};

// Where members were written, in a file that other programs may append to
// as well (O_APPEND): the runs of the writer's own bytes, in file order.
class OwnBytes {
 public:
  struct Run {
    std::uint64_t begin;
    std::uint64_t end;
  };
  void Wrote(std::uint64_t begin, std::uint64_t end);
  // The file is back as it was, or closed: from now on a signal handler
  // finds nothing to cut.
  void Forget() {
    end_.store(-1);
    cut_to_.store(-1);
  }
  const std::vector<Run>& runs() const { return runs_; }
  // Read by a signal handler, which may cut the file back to cut_to() only
  // while it ends at end(): the own bytes are one run up to there. -1
  // while nothing is written, kMixed once others' bytes lie in between.
  static constexpr long long kMixed = -2;
  const std::atomic<long long>& cut_to() const { return cut_to_; }
  const std::atomic<long long>& end() const { return end_; }

 private:
  std::vector<Run> runs_;
  std::atomic<long long> cut_to_{-1};
  std::atomic<long long> end_{-1};
  static_assert(std::atomic<long long>::is_always_lock_free);
};

// `size` bytes (at least kSmallestEmptyMembers) of gzip members that hold
// nothing: written over a member, they take its lines out of the file
// while every member around it still reads.
inline constexpr std::size_t kSmallestEmptyMembers = 26;
std::string EmptyMembers(std::size_t size);

// Appends bytes to an open descriptor as gzip members, one a piece of at
// most kGzipPieceSize (concatenated members are one gzip file to zcat). The
// pieces are compressed by `workers` threads while the caller goes on (none:
// on the caller's thread), at most workers + 1 pieces held at once; the
// members are written in order, on the caller's thread, through `syscalls`.
// A failed write ends the call with its reason, and the members after it
// are not written; the caller writes nothing more then.
class GzipMembers {
 public:
  // Each member carries `record` and is written by one call, so that no
  // other program's append lands inside it; where it went goes to `own`.
  // With `run`, each member also records its place in that run.
  GzipMembers(Syscalls& syscalls, int descriptor, int level, int workers,
              const GzipRecord* record = nullptr, OwnBytes* own = nullptr,
              const RunIdentity* run = nullptr);
  // Waits for the workers; what was not written is dropped.
  ~GzipMembers();
  GzipMembers(const GzipMembers&) = delete;
  GzipMembers& operator=(const GzipMembers&) = delete;

  FileFailure Add(std::string_view bytes);
  // Compresses what is held and writes every member not yet written.
  FileFailure Flush();
  // Flushes, then writes the run's last member, which holds no data and
  // carries `totals` with the run's members and compressed bytes filled
  // in. Nothing is written for a run that wrote no member.
  FileFailure CloseRun(RunTotals totals);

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
    std::uint32_t index = 0;
    bool done = false;
    bool failed = false;
  };

  void Submit(std::size_t index);
  std::size_t Compress(Piece& piece) const;
  // The oldest piece handed on, once it is compressed, and free again:
  // written, or dropped when `drop` says so.
  FileFailure WriteOldest(bool drop = false);
  FileFailure WriteMember(const char* bytes, std::size_t size);
  void NoteWritten(std::uint64_t written);
  void Work();

  Syscalls& syscalls_;
  const int descriptor_;
  const int level_;
  const GzipRecord* const record_;
  OwnBytes* const own_;
  const std::optional<RunIdentity> run_;
  std::uint32_t next_index_ = 0;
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
// bytes (GzipBound of the size is enough), with `record` in its header
// when there is one, and `member` (its length set to the member's) and
// `totals` with it; its size, or 0 when zlib refused.
std::size_t CompressMember(std::string_view bytes, int level, char* out,
                           std::size_t capacity,
                           const GzipRecord* record = nullptr,
                           const MemberRecord* member = nullptr,
                           const RunTotals* totals = nullptr);
std::size_t GzipBound(std::size_t size);

}  // namespace kestro

#endif  // KESTRO_FILES_GZIP_MEMBERS_H_
