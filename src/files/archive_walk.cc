/*
 * Walks a file of gzip members laid end to end and groups them into runs that belong together.
 * WalkArchive reads each header, finds the member's end from its recorded length or by inflating
 * it, and lets AddMember extend the last run or open a new one; it stops at the first thing that
 * is not a whole member and notes it in the tail. InflateMembers instead inflates a given range
 * and hands the bytes to a callback. Both rest on RangeReader, which buffers the file, and
 * Inflater, whose one zlib stream serves member after member.
 */
#include "files/archive_walk.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kestro {
namespace {

constexpr std::size_t kReadSize = 1024 * 1024;
constexpr std::size_t kSinkSize = 256 * 1024;
// Enough for nearly every header at once; a longer FEXTRA is read on.
constexpr std::size_t kHeaderRead = 4096;
// How far a member's FNAME or FCOMMENT is looked through for its end.
constexpr std::size_t kLongestName = 4096;
// An empty deflate block and the trailer: the least behind a header.
constexpr std::size_t kLeastBehindHeader = 2 + 8;

constexpr unsigned char kMagic[] = {0x1f, 0x8b};
constexpr unsigned char kDeflate = 8;
constexpr unsigned char kHeaderCrc = 2;
constexpr unsigned char kExtraFlag = 4;
constexpr unsigned char kNameFlag = 8;
constexpr unsigned char kCommentFlag = 16;
constexpr unsigned char kReservedFlags = 0xe0;

// A pread that returns 0 before the expected end sets no errno, so a file shorter than promised is
// reported as EIO.
FileFailure ReadFailure(ssize_t got) {
  return FileFailure::System(got < 0 && errno != 0 ? errno : EIO);
}

// Reads a stretch of a file forward through one buffer, with pread.
class RangeReader {
 public:
  // `begin` must not lie beyond `end`, because left() is an unsigned difference. Reading stops at
  // `end` even when the file goes on.
  RangeReader(Syscalls& syscalls, int fd, std::uint64_t begin,
              std::uint64_t end)
      : syscalls_(syscalls), fd_(fd), position_(begin), end_(end) {}

  // At least `count` bytes (or all that are left) in view, reading at
  // least `chunk` at a time; false when a read failed.
  bool Ensure(std::size_t count, std::size_t chunk = kReadSize) {
    // Near the end the count shrinks to what is left, so true does not promise `count` bytes:
    // callers have to look at available().
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, left()));
    if (available() >= count) return true;
    // Unread bytes move to the front of the buffer, so a pointer taken from data() earlier no
    // longer points at the same bytes.
    std::memmove(buffer_.get(), data(), available());
    filled_ -= start_;
    start_ = 0;
    while (filled_ < count) {
      // Reads ahead by `chunk` when less is missing, but not beyond the buffer or the range.
      // `count` must not exceed kReadSize: with a full buffer `want` would be 0 and the read would
      // count as failed.
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>({std::max(count - filled_, chunk),
                                   kReadSize - filled_, left() - filled_}));
      const ssize_t got =
          syscalls_.Pread(fd_, buffer_.get() + filled_, want,
                          static_cast<off_t>(position_ + filled_));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failure_ = ReadFailure(got);
        return false;
      }
      filled_ += static_cast<std::size_t>(got);
    }
    return true;
  }

  const unsigned char* data() const { return buffer_.get() + start_; }
  std::size_t available() const { return filled_ - start_; }
  std::uint64_t position() const { return position_; }
  std::uint64_t left() const { return end_ - position_; }
  void Consume(std::size_t count) {
    start_ += count;
    position_ += count;
  }
  // Moves on to `offset`, keeping what is in view behind it.
  void MoveTo(std::uint64_t offset) {
    // A step within the view costs nothing. Any other offset drops the buffer and reads nothing
    // until the next Ensure, so a long member can be passed over without loading its data.
    if (offset >= position_ && offset - position_ <= available()) {
      Consume(static_cast<std::size_t>(offset - position_));
      return;
    }
    start_ = filled_ = 0;
    position_ = offset;
  }
  const FileFailure& failure() const { return failure_; }

 private:
  Syscalls& syscalls_;
  const int fd_;
  std::uint64_t position_;
  const std::uint64_t end_;
  std::unique_ptr<unsigned char[]> buffer_ =
      std::make_unique_for_overwrite<unsigned char[]>(kReadSize);
  // The bytes from start_ up to filled_ are in view, and the one at start_ lies at position_ in
  // the file; Consume moves both together to keep it so.
  std::size_t start_ = 0;
  std::size_t filled_ = 0;
  FileFailure failure_;
};

// One zlib inflate stream, reset for each member.
class Inflater {
 public:
  // kEnd is a member whose trailer zlib has accepted, and kStopped means that `take` returned
  // false. kCutShort is input that ran out before the end, kDamaged is data zlib refuses. kFailed
  // is a failed read or a lack of memory, which memory_failed() tells apart.
  enum class Result { kEnd, kStopped, kDamaged, kCutShort, kFailed };

  // Setting up zlib can fail for want of memory, so ready() is to be asked before the first
  // Member.
  Inflater() { ready_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }

  // The member at the reader's position, inflated through its trailer;
  // the reader stands behind what was used. `take` (when there is one) gets
  // the bytes; `produced` counts them.
  Result Member(RangeReader& reader,
                const std::function<bool(std::string_view)>* take,
                std::uint64_t& produced) {
    inflateReset(&stream_);
    for (;;) {
      if (!reader.Ensure(1)) return Result::kFailed;
      if (reader.available() == 0) return Result::kCutShort;
      // The cast is there because zlib's next_in is by default not a pointer to const; inflate
      // only reads through it.
      stream_.next_in = const_cast<unsigned char*>(reader.data());
      stream_.avail_in = static_cast<uInt>(
          std::min<std::size_t>(reader.available(), kReadSize));
      stream_.next_out = sink_.get();
      stream_.avail_out = kSinkSize;
      const uInt offered = stream_.avail_in;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      // Only what inflate used is consumed, so the first bytes of the next member stay in view for
      // the next call.
      reader.Consume(offered - stream_.avail_in);
      const std::size_t out = kSinkSize - stream_.avail_out;
      produced += out;
      // Bytes go out as they are inflated, before the trailer's checksum has been compared: a
      // member that ends as kDamaged may already have delivered data.
      if (take != nullptr && out > 0 &&
          !(*take)(
              std::string_view(reinterpret_cast<char*>(sink_.get()), out))) {
        return Result::kStopped;
      }
      if (result == Z_STREAM_END) return Result::kEnd;
      if (result == Z_MEM_ERROR) {
        memory_failed_ = true;
        return Result::kFailed;
      }
      // Z_BUF_ERROR only means that this call could make no progress. The next round offers an
      // empty sink and more input, or returns kCutShort when there is none.
      if (result != Z_OK && result != Z_BUF_ERROR) return Result::kDamaged;
    }
  }
  bool memory_failed() const { return memory_failed_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool memory_failed_ = false;
  std::unique_ptr<unsigned char[]> sink_ =
      std::make_unique_for_overwrite<unsigned char[]>(kSinkSize);
};

// What stands at an offset where a member should begin.
struct Header {
  enum class Kind {
    kMember,
    // Zeros to the end, or a header that the file ends inside: what an
    // interrupted append leaves.
    kCutShort,
    kForeign,
    kFailed,
  };
  Kind kind = Kind::kMember;
  // Known only when the header could be read through; 0 otherwise, and the
  // member is then inflated to find its end.
  std::size_t size = 0;
  MemberExtra extra;
  std::string name;
};

bool AllZeros(const unsigned char* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count,
                     [](unsigned char c) { return c == 0; });
}

// Whether the reader holds nothing but zeros from where it stands to the
// end; it is moved on.
Header::Kind ZerosToTheEnd(RangeReader& reader) {
  while (reader.left() > 0) {
    if (!reader.Ensure(kReadSize)) return Header::Kind::kFailed;
    if (!AllZeros(reader.data(), reader.available())) {
      return Header::Kind::kForeign;
    }
    reader.Consume(reader.available());
  }
  return Header::Kind::kCutShort;
}

// The end of a zero-terminated field from `at`, or 0 when it is not there.
std::size_t FieldEnd(RangeReader& reader, std::size_t at) {
  // Used twice, before and after reading more, and asks for data() afresh because Ensure may move
  // the bytes. A found end is at least at + 1, which leaves 0 free to mean "not there".
  const auto find = [&]() -> std::size_t {
    const std::size_t in_view = std::min(reader.available(), at + kLongestName);
    if (at >= in_view) return 0;
    const void* nul = std::memchr(reader.data() + at, 0, in_view - at);
    if (nul == nullptr) return 0;
    return static_cast<std::size_t>(static_cast<const unsigned char*>(nul) -
                                    reader.data()) +
           1;
  };
  if (const std::size_t end = find(); end != 0) return end;
  if (!reader.Ensure(at + kLongestName + 1, kHeaderRead)) return 0;
  return find();
}

// The header of the member at the reader's position; the reader stays
// there unless what stands there is no member.
Header ReadHeader(RangeReader& reader) {
  Header header;
  if (!reader.Ensure(kHeaderRead, kHeaderRead)) {
    header.kind = Header::Kind::kFailed;
    return header;
  }
  const unsigned char* at = reader.data();
  const std::size_t in_view = reader.available();
  // At least one byte must be left here. When it is the only one, just the first magic byte can be
  // compared, and a lone 0x1f goes on to the length test below and counts as cut short.
  if (at[0] != kMagic[0] || (in_view > 1 && at[1] != kMagic[1])) {
    header.kind = ZerosToTheEnd(reader);
    return header;
  }
  constexpr std::size_t kFixed = 10;
  if (in_view < kFixed) {
    header.kind = Header::Kind::kCutShort;
    return header;
  }
  const unsigned char flags = at[3];
  // Still called a member, but with size 0 and no record, so WalkArchive passes it to zlib for the
  // verdict.
  if (at[2] != kDeflate || (flags & kReservedFlags) != 0) return header;
  std::size_t size = kFixed;
  std::string_view extra;
  if ((flags & kExtraFlag) != 0) {
    if (in_view < size + 2) {
      header.kind = Header::Kind::kCutShort;
      return header;
    }
    // The length is stored low byte first: 0x2c 0x01 is 44 + 256 = 300. At most it is 65535, so
    // the whole field fits the reader's buffer.
    const std::size_t length = at[size] | static_cast<std::size_t>(at[size + 1])
                                              << 8;
    size += 2;
    if (!reader.Ensure(size + length, kHeaderRead)) {
      header.kind = Header::Kind::kFailed;
      return header;
    }
    if (reader.available() < size + length) {
      header.kind = Header::Kind::kCutShort;
      return header;
    }
    extra = std::string_view(
        reinterpret_cast<const char*>(reader.data()) + size, length);
    size += length;
  }
  // `extra` points into the reader's buffer, so it is parsed here, before FieldEnd can shift that
  // buffer.
  header.extra = ReadMemberExtra(extra);
  // The order matters: in a gzip header the name stands before the comment, and each search starts
  // where the last field ended.
  for (const unsigned char field : {kNameFlag, kCommentFlag}) {
    if ((flags & field) == 0) continue;
    const std::size_t end = FieldEnd(reader, size);
    // No end found has three causes: a failed read, a file that stops inside the field, or a field
    // longer than kLongestName. The last remains a member, but its extra data is dropped and its
    // size stays 0, so its end is found by inflating.
    if (end == 0) {
      header.kind = reader.failure().failed() ? Header::Kind::kFailed
                    : reader.available() < size + kLongestName
                        ? Header::Kind::kCutShort
                        : Header::Kind::kMember;
      header.extra = MemberExtra{};
      return header;
    }
    if (field == kNameFlag) {
      header.name.assign(reinterpret_cast<const char*>(reader.data()) + size,
                         end - size - 1);
    }
    size = end;
  }
  // The two bytes of the header checksum are counted here but not compared.
  if ((flags & kHeaderCrc) != 0) size += 2;
  header.size = size;
  return header;
}

enum class Fit { kFits, kDoesNotFit, kFailed };

// Whether a member's recorded length can be taken as it stands: it ends
// within the file, and where it ends another member, or zeros, begin. The
// reader stands at the member.
Fit LengthFits(Syscalls& syscalls, int fd, RangeReader& reader,
               const Header& header, std::uint64_t size, FileFailure& failure) {
  const std::uint64_t offset = reader.position();
  const std::uint64_t length = header.extra.record->length;
  // A header of 30 bytes needs a recorded length of at least 40. The upper limit is tested by
  // subtraction, as offset + length could wrap around with a wild length.
  if (header.size == 0 || length < header.size + kLeastBehindHeader ||
      length > size - offset) {
    return Fit::kDoesNotFit;
  }
  const std::uint64_t end = offset + length;
  if (end == size) return Fit::kFits;
  unsigned char next[2] = {};
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(2, size - end));
  // The bytes behind the member are taken from the view when they are there. Otherwise a separate
  // pread fetches them, so the reader stays at the member, which may still have to be inflated
  // from its start.
  if (length + want <= reader.available()) {
    std::memcpy(next, reader.data() + length, want);
  } else {
    ssize_t got;
    do {
      got = syscalls.Pread(fd, next, want, static_cast<off_t>(end));
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(want)) {
      failure = ReadFailure(got);
      return Fit::kFailed;
    }
  }
  return next[0] == 0 ||
                 (next[0] == kMagic[0] && (want < 2 || next[1] == kMagic[1]))
             ? Fit::kFits
             : Fit::kDoesNotFit;
}

ArchiveRun::Kind KindOf(const MemberExtra& extra) {
  if (extra.record) return ArchiveRun::Kind::kRecorded;
  return extra.filler ? ArchiveRun::Kind::kFiller
                      : ArchiveRun::Kind::kOldFormat;
}

// Whether the member belongs to the run before it.
bool Continues(const ArchiveRun& run, const Header& header) {
  if (run.kind != KindOf(header.extra)) return false;
  switch (run.kind) {
    // After indexes 0 and 1 of a run, only index 2 with the same identity goes on. A gap, a
    // repeated index, a first flag or a finished run makes AddMember open a new run.
    case ArchiveRun::Kind::kRecorded: {
      const MemberRecord& record = *header.extra.record;
      const WalkedMember& last = run.members.back();
      return record.run == run.identity && !record.first() &&
             (last.flags & MemberRecord::kLast) == 0 &&
             record.index == last.index + 1;
    }
    // These members carry no run identity, so neighbours with the same log name and board count as
    // one run, even if they were appended at different times.
    case ArchiveRun::Kind::kOldFormat:
      return header.name == run.log_name && header.extra.board == run.board;
    case ArchiveRun::Kind::kFiller:
      return true;
  }
  return false;
}

void AddMember(ArchiveWalk& walk, const Header& header, std::uint64_t offset,
               std::uint64_t end) {
  // A new run gets its first member below at once, so Continues can rely on members.back().
  if (walk.runs.empty() || !Continues(walk.runs.back(), header)) {
    ArchiveRun run;
    run.kind = KindOf(header.extra);
    run.begin = offset;
    if (header.extra.record) run.identity = header.extra.record->run;
    run.log_name = header.name;
    run.board = header.extra.board;
    walk.runs.push_back(std::move(run));
  }
  ArchiveRun& run = walk.runs.back();
  WalkedMember member{offset, end - offset, 0, 0};
  if (header.extra.record) {
    member.index = header.extra.record->index;
    member.flags = header.extra.record->flags;
    // Totals are taken from the member marked last only; a run that breaks off earlier has none
    // and so is not Complete.
    if (header.extra.record->last()) run.totals = header.extra.totals;
  } else {
    // Without a record the index is simply the member's place in its run.
    member.index = static_cast<std::uint32_t>(run.members.size());
  }
  run.members.push_back(member);
  run.end = end;
}

void NoteOtherRecord(GzipTail& tail, const Header& header,
                     const GzipRecord* expected) {
  // Only the first member that names another log or board is noted; members without a board are
  // passed over.
  if (expected == nullptr || !tail.other_record.empty() ||
      !header.extra.board) {
    return;
  }
  if (header.name == expected->log_name &&
      *header.extra.board == expected->board) {
    return;
  }
  tail.other_record = header.name + " of " + *header.extra.board;
}

}  // namespace

bool ArchiveRun::Complete() const {
  if (kind != Kind::kRecorded || members.empty() || !totals ||
      totals->members != members.size() ||
      (members.front().flags & MemberRecord::kFirst) == 0 ||
      (members.back().flags & MemberRecord::kLast) == 0) {
    return false;
  }
  // Continues makes each index follow the one before, but does not tie the first to 0: a run with
  // indexes 2 and 3 fails here.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].index != i) return false;
  }
  return true;
}

ArchiveWalk WalkArchive(Syscalls& syscalls, int fd, std::uint64_t size,
                        const GzipRecord* expected) {
  ArchiveWalk walk;
  Inflater inflater;
  if (!inflater.ready()) {
    walk.failure = FileFailure::System(ENOMEM);
    return walk;
  }
  RangeReader reader(syscalls, fd, 0, size);
  std::uint64_t offset = 0;
  while (offset < size) {
    reader.MoveTo(offset);
    Header header = ReadHeader(reader);
    if (header.kind == Header::Kind::kMember) {
      std::uint64_t end = 0;
      const Fit fit =
          header.extra.record
              ? LengthFits(syscalls, fd, reader, header, size, walk.failure)
              : Fit::kDoesNotFit;
      if (fit == Fit::kFailed) break;
      // A member with something behind it is passed over by its recorded length, its data unread:
      // at offset 100 with length 50 in a file of 400 bytes, the walk goes on at 150.
      if (fit == Fit::kFits && offset + header.extra.record->length < size) {
        end = offset + header.extra.record->length;
      } else {
        // Inflated: a member without a record, one whose length cannot be
        // so, and the file's last member, whose trailer is checked.
        std::uint64_t produced = 0;
        // The reader still stands at the member's first byte, since neither ReadHeader nor
        // LengthFits consumes anything of a member. Data that zlib refuses ends the walk as cut
        // short, just like data that runs out.
        const Inflater::Result result =
            inflater.Member(reader, nullptr, produced);
        if (result == Inflater::Result::kFailed) {
          header.kind = Header::Kind::kFailed;
        } else if (result != Inflater::Result::kEnd) {
          header.kind = Header::Kind::kCutShort;
        } else {
          end = reader.position();
          // A recorded length that disagrees with the measured end discredits the whole record.
          // The member is kept, but KindOf then counts it as filler or old format.
          if (header.extra.record &&
              header.extra.record->length != end - offset) {
            header.extra.record.reset();
            header.extra.totals.reset();
          }
        }
      }
      if (header.kind == Header::Kind::kMember) {
        AddMember(walk, header, offset, end);
        NoteOtherRecord(walk.tail, header, expected);
        offset = end;
        continue;
      }
    }
    switch (header.kind) {
      case Header::Kind::kCutShort:
        walk.tail.kind = GzipTail::Kind::kCutShort;
        break;
      case Header::Kind::kForeign:
        walk.tail.kind = GzipTail::Kind::kForeign;
        break;
      case Header::Kind::kFailed:
        // Both a failed read and a lack of memory arrive as kFailed; the reader holds a failure
        // only for the first.
        walk.failure = inflater.memory_failed() ? FileFailure::System(ENOMEM)
                                                : reader.failure();
        break;
      case Header::Kind::kMember:
        break;
    }
    break;
  }
  // `offset` moves on only past a whole member, so everything before whole_end is whole members,
  // also after a failure. It equals `size` when the walk got through, and is 0 for an empty file.
  walk.tail.whole_end = offset;
  return walk;
}

MemberInflation InflateMembers(
    Syscalls& syscalls, int fd, std::uint64_t begin, std::uint64_t end,
    const std::function<bool(std::string_view bytes)>& take) {
  MemberInflation inflation;
  Inflater inflater;
  if (!inflater.ready()) {
    inflation.failure = FileFailure::System(ENOMEM);
    return inflation;
  }
  RangeReader reader(syscalls, fd, begin, end);
  while (reader.left() > 0) {
    // Set before each member, so that an early return tells where the member in question begins;
    // after the last one it becomes `end`.
    inflation.offset = reader.position();
    if (!reader.Ensure(2)) {
      inflation.failure = reader.failure();
      return inflation;
    }
    const unsigned char* at = reader.data();
    // Unlike in WalkArchive, zeros are not looked at separately here: they are not a member
    // either.
    if (at[0] != kMagic[0] || (reader.available() > 1 && at[1] != kMagic[1])) {
      inflation.kind = MemberInflation::Kind::kNotAMember;
      return inflation;
    }
    // With an empty `take` the data is inflated and counted but handed to no one. Member adds to
    // `bytes`, so the count runs on over all members of the range.
    switch (inflater.Member(reader, take ? &take : nullptr, inflation.bytes)) {
      case Inflater::Result::kEnd:
        continue;
      case Inflater::Result::kStopped:
        inflation.kind = MemberInflation::Kind::kStopped;
        return inflation;
      case Inflater::Result::kDamaged:
        inflation.kind = MemberInflation::Kind::kDamaged;
        return inflation;
      case Inflater::Result::kCutShort:
        inflation.kind = MemberInflation::Kind::kCutShort;
        return inflation;
      case Inflater::Result::kFailed:
        // A failure is told through `failure` alone; `kind` is not set for it, so callers have to
        // look at both.
        inflation.failure = inflater.memory_failed()
                                ? FileFailure::System(ENOMEM)
                                : reader.failure();
        return inflation;
    }
  }
  inflation.offset = end;
  return inflation;
}

}  // namespace kestro
