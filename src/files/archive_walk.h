#ifndef KESTRO_FILES_ARCHIVE_WALK_H_
#define KESTRO_FILES_ARCHIVE_WALK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_failure.h"
#include "files/gzip_members.h"
#include "files/gzip_tail.h"
#include "files/run_record.h"
#include "platform/syscalls.h"

namespace kestro {

// One member of a run, where the walk found it.
struct WalkedMember {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // The member's own record; for members that record no run, its place
  // in their stretch and no flags.
  std::uint32_t index = 0;
  std::uint8_t flags = 0;
};

// The members of one run, one after the other in the file, or a stretch of
// members that record no run (older archives, another program's members,
// filler): one run of unknown shape.
struct ArchiveRun {
  enum class Kind {
    kRecorded,
    // Members without a run record, all naming the same log and board
    // (or none): written before runs were recorded, or by another program
    // when they name no board.
    kOldFormat,
    // Members of filler that took a stopped run's bytes out again.
    kFiller,
  };
  Kind kind = Kind::kRecorded;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  // Recorded runs only.
  RunIdentity identity;
  // From the members' FNAME and "Kb"; no board when they name none.
  std::string log_name;
  std::optional<std::string> board;
  std::vector<WalkedMember> members;
  // Present when the run's last member is there.
  std::optional<RunTotals> totals;

  // Every member the run wrote is there, in order: the first, then each
  // index in turn up to the last, which counts them all.
  bool Complete() const;
};

struct ArchiveWalk {
  // In file order; together they cover the file up to tail.whole_end.
  std::vector<ArchiveRun> runs;
  // How the file ends: whole, cut short, or foreign bytes behind it.
  GzipTail tail;
  // A read that failed; the rest is what was found before it.
  FileFailure failure;
};

// Walks the first `size` bytes of `fd` (with pread; the offset stays)
// member by member. A member that records its run is passed over by its
// recorded length, without inflating it, where that length lands on the
// next member (or zeros); the file's last member is inflated, to check its
// trailer. Members that record no run, or whose length does not land so,
// are inflated to find where they end (and then count as recording none
// when their length was wrong). With `expected`, tail.other_record names
// the first member of another log or board.
ArchiveWalk WalkArchive(Syscalls& syscalls, int fd, std::uint64_t size,
                        const GzipRecord* expected = nullptr);

// What became of inflating a range of members.
struct MemberInflation {
  enum class Kind {
    kWhole,
    // The bytes were handed on up to `offset`, where the one receiving
    // them asked to stop.
    kStopped,
    // The member at `offset` fails its CRC or length, or its data do not
    // inflate.
    kDamaged,
    // The member at `offset` does not end before the range does.
    kCutShort,
    // At `offset` the bytes are no gzip member.
    kNotAMember,
  };
  Kind kind = Kind::kWhole;
  std::uint64_t offset = 0;
  // The inflated bytes handed on.
  std::uint64_t bytes = 0;
  FileFailure failure;
};

// Inflates the members from `begin` up to `end` of `fd`, each checked by
// zlib (its CRC and length), and hands their bytes on in order to `take`,
// which returns false to stop. A damaged member's bytes may have been
// handed on in part before zlib finds its trailer wrong.
MemberInflation InflateMembers(
    Syscalls& syscalls, int fd, std::uint64_t begin, std::uint64_t end,
    const std::function<bool(std::string_view bytes)>& take);

}  // namespace kestro

#endif  // KESTRO_FILES_ARCHIVE_WALK_H_
