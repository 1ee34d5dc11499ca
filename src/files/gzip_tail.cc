#include "files/gzip_tail.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "files/gzip_members.h"

namespace kestro {
namespace {

constexpr std::size_t kReadSize = 1024 * 1024;
constexpr std::size_t kSinkSize = 256 * 1024;
constexpr unsigned char kMagic[] = {0x1f, 0x8b};

bool AllZeros(const unsigned char* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count,
                     [](unsigned char c) { return c == 0; });
}

// Inflates member after member, remembering where the last whole one ended.
class MemberWalk {
 public:
  explicit MemberWalk(const GzipRecord* expected) : expected_(expected) {
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    ready_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK;
    WatchHeader();
  }
  ~MemberWalk() {
    if (ready_) inflateEnd(&stream_);
  }
  MemberWalk(const MemberWalk&) = delete;
  MemberWalk& operator=(const MemberWalk&) = delete;

  bool ready() const { return ready_; }

  // Takes `count` bytes read at `offset`. False once the bytes are no
  // longer members: `tail` then says what follows the last whole one.
  bool Take(unsigned char* bytes, std::size_t count, std::uint64_t offset,
            GzipTail& tail) {
    stream_.next_in = bytes;
    stream_.avail_in = static_cast<uInt>(count);
    while (stream_.avail_in > 0) {
      if (!in_member_ && !MemberBegins(tail)) return false;
      if (zeros_only_) return true;
      stream_.next_out = sink_.get();
      stream_.avail_out = kSinkSize;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        tail.whole_end = offset + (count - stream_.avail_in);
        in_member_ = false;
        if (tail.other_record.empty()) tail.other_record = OtherRecord();
        inflateReset(&stream_);
        WatchHeader();
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        // A member that began as one and broke: the append that wrote it
        // did not get to the end.
        tail.kind = GzipTail::Kind::kCutShort;
        return false;
      }
    }
    return true;
  }

  // At the end of the bytes: whole members, or a last one cut short.
  void Finish(GzipTail& tail) const {
    if (in_member_ || zeros_only_) tail.kind = GzipTail::Kind::kCutShort;
  }

 private:
  // zlib forgets the header to fill at every reset.
  void WatchHeader() {
    if (expected_ == nullptr || !ready_) return;
    header_ = gz_header{};
    header_.extra = extra_;
    header_.extra_max = sizeof extra_;
    header_.name = name_;
    header_.name_max = sizeof name_;
    inflateGetHeader(&stream_, &header_);
  }

  // The board that the member's own subfield names, if it has one.
  std::optional<std::string> RecordedBoard() const {
    std::size_t at = 0;
    const std::size_t size =
        std::min<std::size_t>(header_.extra_len, sizeof extra_);
    while (header_.extra != Z_NULL && at + 4 <= size) {
      const std::size_t length =
          extra_[at + 2] | static_cast<std::size_t>(extra_[at + 3]) << 8;
      if (extra_[at] == kBoardSubfield[0] &&
          extra_[at + 1] == kBoardSubfield[1]) {
        const std::size_t kept = std::min(length, size - at - 4);
        return std::string(reinterpret_cast<const char*>(extra_ + at + 4),
                           kept);
      }
      at += 4 + length;
    }
    return std::nullopt;
  }

  std::string OtherRecord() const {
    if (expected_ == nullptr) return {};
    const std::optional<std::string> board = RecordedBoard();
    if (!board) return {};
    const std::string name =
        header_.name == Z_NULL
            ? std::string()
            : std::string(
                  reinterpret_cast<const char*>(name_),
                  strnlen(reinterpret_cast<const char*>(name_), sizeof name_));
    if (name == expected_->log_name && *board == expected_->board) return {};
    return name + " of " + *board;
  }

  // Where a member is to begin: zeros to the end are what a cut off append
  // leaves (zeros_only_), the gzip magic begins a member (in_member_), and
  // anything else is no member at all.
  bool MemberBegins(GzipTail& tail) {
    const unsigned char* at = stream_.next_in;
    if (zeros_only_ || AllZeros(at, stream_.avail_in)) {
      if (!AllZeros(at, stream_.avail_in)) {
        tail.kind = GzipTail::Kind::kForeign;
        return false;
      }
      zeros_only_ = true;
      return true;
    }
    if (at[0] != kMagic[0] || (stream_.avail_in > 1 && at[1] != kMagic[1])) {
      tail.kind = GzipTail::Kind::kForeign;
      return false;
    }
    in_member_ = true;
    return true;
  }

  const GzipRecord* const expected_;
  gz_header header_{};
  unsigned char extra_[0x10000];
  unsigned char name_[256] = {};
  z_stream stream_{};
  bool ready_ = false;
  bool in_member_ = false;
  bool zeros_only_ = false;
  std::unique_ptr<unsigned char[]> sink_ =
      std::make_unique_for_overwrite<unsigned char[]>(kSinkSize);
};

}  // namespace

FileResult<GzipTail> ExamineGzipTail(Syscalls& syscalls, int fd,
                                     std::uint64_t size,
                                     const GzipRecord* expected) {
  GzipTail tail;
  auto walk_room = std::make_unique<MemberWalk>(expected);
  MemberWalk& walk = *walk_room;
  if (!walk.ready()) return {tail, FileFailure::System(ENOMEM)};
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kReadSize);
  for (std::uint64_t offset = 0; offset < size;) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(kReadSize, size - offset));
    const ssize_t got =
        syscalls.Pread(fd, buffer.get(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      return {tail, FileFailure::System(got < 0 && errno != 0 ? errno : EIO)};
    }
    if (!walk.Take(buffer.get(), static_cast<std::size_t>(got), offset, tail)) {
      return {tail, {}};
    }
    offset += static_cast<std::uint64_t>(got);
  }
  walk.Finish(tail);
  if (tail.kind == GzipTail::Kind::kWhole) tail.whole_end = size;
  return {tail, {}};
}

}  // namespace kestro
