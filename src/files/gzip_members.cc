#include "files/gzip_members.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "files/syscalls.h"
#include "files/text_writer.h"

namespace kestro {
namespace {

constexpr int kMemoryLevel = 8;

}  // namespace

std::size_t GzipBound(std::size_t size) {
  // deflateBound's figure for a gzip stream, with room for its header: an
  // FEXTRA field of up to 64 KiB and the log's name.
  return size + size / 1000 + 2 * 64 * 1024;
}

void OwnBytes::Wrote(std::uint64_t begin, std::uint64_t end) {
  if (!runs_.empty() && runs_.back().end == begin) {
    runs_.back().end = end;
  } else {
    runs_.push_back(Run{begin, end});
  }
  cut_to_.store(runs_.size() == 1 ? static_cast<long long>(runs_[0].begin)
                                  : kMixed);
  end_.store(static_cast<long long>(end));
}

std::string EmptyMembers(std::size_t size) {
  // A member with an FEXTRA field of filler, an empty final deflate block
  // and the empty input's CRC and length: 26 bytes and the filler.
  constexpr std::size_t kLargestFiller = 0xffff - 4;
  std::string members;
  while (size > 0) {
    std::size_t filler = std::min(size - kSmallestEmptyMembers, kLargestFiller);
    // What is left must still make a member.
    if (size - filler - kSmallestEmptyMembers != 0 &&
        size - filler - kSmallestEmptyMembers < kSmallestEmptyMembers) {
      filler -= kSmallestEmptyMembers;
    }
    const std::size_t extra = filler + 4;
    const char header[] = {'\x1f',
                           '\x8b',
                           8,
                           4,
                           0,
                           0,
                           0,
                           0,
                           0,
                           3,
                           static_cast<char>(extra & 0xff),
                           static_cast<char>(extra >> 8),
                           'K',
                           'p',
                           static_cast<char>(filler & 0xff),
                           static_cast<char>(filler >> 8)};
    members.append(header, sizeof header);
    members.append(filler, '\0');
    members.append("\x03\x00", 2);
    members.append(8, '\0');
    size -= kSmallestEmptyMembers + filler;
  }
  return members;
}

std::size_t CompressMember(std::string_view bytes, int level, char* out,
                           std::size_t capacity, const GzipRecord* record,
                           const MemberRecord* member,
                           const RunTotals* totals) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return 0;
  }
  // zlib reads the header's fields while it writes the header.
  std::string name;
  std::string extra;
  gz_header header{};
  if (record != nullptr || member != nullptr) {
    if (record != nullptr) {
      name = record->log_name;
      header.name = reinterpret_cast<Bytef*>(name.data());
    }
    extra = MemberExtraField(record != nullptr ? record->board : std::string(),
                             member, totals);
    header.os = 3;  // Unix
    header.extra = reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
    if (deflateSetHeader(&stream, &header) != Z_OK) {
      deflateEnd(&stream);
      return 0;
    }
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out);
  stream.avail_out = static_cast<uInt>(capacity);
  const int result = deflate(&stream, Z_FINISH);
  const std::size_t size = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return 0;
  // The length goes into the field that the header kept for it.
  if (member != nullptr && !RecordMemberLength(out, size, size)) return 0;
  return size;
}

GzipMembers::GzipMembers(Syscalls& syscalls, int descriptor, int level,
                         int workers, const GzipRecord* record, OwnBytes* own,
                         const RunIdentity* run)
    : syscalls_(syscalls),
      descriptor_(descriptor),
      level_(level),
      record_(record),
      own_(own),
      run_(run != nullptr ? std::optional<RunIdentity>(*run) : std::nullopt) {
  const int threads = std::max(workers, 0);
  pieces_.resize(static_cast<std::size_t>(threads) + 1);
  for (std::size_t i = pieces_.size(); i > 0; --i) free_.push_back(i - 1);
  // A worker never takes a signal: the process's handlers run on the thread
  // that holds them back while a step must not be split. The workers
  // inherit the mask of the thread that starts them.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  // A system that cannot start a thread gets fewer workers, or none.
  try {
    for (int i = 0; i < threads; ++i) {
      workers_.emplace_back([this] { Work(); });
    }
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

GzipMembers::~GzipMembers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

FileFailure GzipMembers::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!filling_) {
      if (free_.empty()) {
        if (const FileFailure failure = WriteOldest(); failure.failed()) {
          return failure;
        }
        continue;
      }
      fill_index_ = free_.back();
      free_.pop_back();
      filling_ = true;
      Piece& piece = pieces_[fill_index_];
      if (!piece.in) {
        piece.in = std::make_unique_for_overwrite<char[]>(kGzipPieceSize);
      }
      piece.in_size = 0;
    }
    Piece& piece = pieces_[fill_index_];
    const std::size_t taken =
        std::min(bytes.size(), kGzipPieceSize - piece.in_size);
    std::memcpy(piece.in.get() + piece.in_size, bytes.data(), taken);
    piece.in_size += taken;
    bytes_in_ += taken;
    bytes.remove_prefix(taken);
    if (piece.in_size == kGzipPieceSize) Submit(fill_index_);
  }
  return {};
}

// After a failed write the pieces behind it are still waited for, so that
// none is in a worker's hands, but dropped.
FileFailure GzipMembers::Flush() {
  if (filling_ && pieces_[fill_index_].in_size > 0) {
    Submit(fill_index_);
  }
  FileFailure failure;
  while (!in_flight_.empty()) {
    const FileFailure written = WriteOldest(failure.failed());
    if (!failure.failed()) failure = written;
  }
  return failure;
}

void GzipMembers::Submit(std::size_t index) {
  filling_ = false;
  Piece& piece = pieces_[index];
  const std::size_t bound = GzipBound(piece.in_size);
  if (piece.out_capacity < bound) {
    piece.out = std::make_unique_for_overwrite<char[]>(bound);
    piece.out_capacity = bound;
  }
  piece.done = false;
  piece.index = next_index_++;
  in_flight_.push_back(index);
  if (workers_.empty()) {
    piece.out_size = Compress(piece);
    piece.failed = piece.out_size == 0;
    piece.done = true;
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(index);
  }
  work_ready_.notify_one();
}

FileFailure GzipMembers::WriteOldest(bool drop) {
  const std::size_t index = in_flight_.front();
  Piece& piece = pieces_[index];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    work_done_.wait(lock, [&] { return piece.done; });
  }
  in_flight_.pop_front();
  free_.push_back(index);
  if (drop) return {};
  if (piece.failed) return FileFailure::System(ENOMEM);
  return WriteMember(piece.out.get(), piece.out_size);
}

std::size_t GzipMembers::Compress(Piece& piece) const {
  std::optional<MemberRecord> member;
  if (run_) {
    member =
        MemberRecord{piece.index == 0 ? MemberRecord::kFirst : std::uint8_t{0},
                     *run_, piece.index, 0};
  }
  return CompressMember(std::string_view(piece.in.get(), piece.in_size), level_,
                        piece.out.get(), piece.out_capacity, record_,
                        member ? &*member : nullptr);
}

FileFailure GzipMembers::CloseRun(RunTotals totals) {
  if (const FileFailure failure = Flush(); failure.failed()) return failure;
  if (!run_ || next_index_ == 0) return {};
  const MemberRecord last{MemberRecord::kLast, *run_, next_index_, 0};
  totals.members = next_index_ + 1;
  const std::size_t capacity = GzipBound(0);
  auto out = std::make_unique_for_overwrite<char[]>(capacity);
  // Its own length counts among the run's compressed bytes; the fields
  // are of fixed size, so a second pass gives the same length.
  std::size_t size =
      CompressMember({}, level_, out.get(), capacity, record_, &last, &totals);
  totals.compressed = bytes_out_ + size;
  size =
      CompressMember({}, level_, out.get(), capacity, record_, &last, &totals);
  if (size == 0) return FileFailure::System(ENOMEM);
  const FileFailure failure = WriteMember(out.get(), size);
  if (!failure.failed()) ++next_index_;
  return failure;
}

FileFailure GzipMembers::WriteMember(const char* at, std::size_t left) {
  while (left > 0) {
    // Whole, so that an append of another program cannot split it; and
    // noted before a signal can come, so that an interrupt finds it.
    std::optional<SignalHold> hold;
    if (own_ != nullptr) hold.emplace(syscalls_);
    const ssize_t written =
        syscalls_.Write(descriptor_, at,
                        own_ != nullptr ? left : std::min(left, kLargestWrite));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that takes nothing and says nothing is a full disk.
      return FileFailure::System(written < 0 && errno != 0 ? errno : ENOSPC);
    }
    at += written;
    left -= static_cast<std::size_t>(written);
    bytes_out_ += static_cast<std::uint64_t>(written);
    if (own_ != nullptr) NoteWritten(static_cast<std::uint64_t>(written));
  }
  return {};
}

// Appended, the bytes end where the descriptor now stands.
void GzipMembers::NoteWritten(std::uint64_t written) {
  const off_t end = syscalls_.Lseek(descriptor_, 0, SEEK_CUR);
  if (end >= 0) {
    own_->Wrote(static_cast<std::uint64_t>(end) - written,
                static_cast<std::uint64_t>(end));
  }
}

void GzipMembers::Work() {
  for (;;) {
    std::size_t index;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      index = queue_.front();
      queue_.pop_front();
    }
    Piece& piece = pieces_[index];
    const std::size_t size = Compress(piece);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      piece.out_size = size;
      piece.failed = size == 0;
      piece.done = true;
    }
    work_done_.notify_all();
  }
}

}  // namespace kestro
