// Hostile bytes as an archive: the walk that the next run makes of it (as
// root, on a file that the log's owner controls) and the inflating of what
// it found, which must stay within the file and within their own promises.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/archive_walk.h"
#include "files/syscalls.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_dir.h"

namespace kestro::fuzz {
namespace {

constexpr std::string_view kFileName = "archive.gz";
const GzipRecord kExpected{"ACTIVITY.001", "/srv/bbs"};

void CheckRuns(const ArchiveWalk& walk, std::uint64_t size,
               std::string_view bytes) {
  const GzipTail& tail = walk.tail;
  KESTRO_FUZZ_CHECK(tail.whole_end <= size, Escaped(bytes));
  KESTRO_FUZZ_CHECK(tail.kind != GzipTail::Kind::kWhole ||
                        tail.whole_end == size || walk.failure.failed(),
                    Escaped(bytes));
  // The runs and their members lie end to end up to the whole end.
  std::uint64_t at = 0;
  for (const ArchiveRun& run : walk.runs) {
    KESTRO_FUZZ_CHECK(run.begin == at && !run.members.empty(), Escaped(bytes));
    for (const WalkedMember& member : run.members) {
      KESTRO_FUZZ_CHECK(member.offset == at && member.length > 0,
                        Escaped(bytes));
      at += member.length;
    }
    KESTRO_FUZZ_CHECK(run.end == at, Escaped(bytes));
    KESTRO_FUZZ_CHECK(!run.totals || run.kind == ArchiveRun::Kind::kRecorded,
                      Escaped(bytes));
  }
  KESTRO_FUZZ_CHECK(walk.failure.failed() || at == tail.whole_end,
                    Escaped(bytes));
}

}  // namespace
}  // namespace kestro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace kestro;
  using namespace kestro::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ScratchDir& scratch = ScratchDir::ForThisProcess();
  scratch.Write(kFileName, bytes);
  const int fd = ::open(scratch.PathOf(kFileName).c_str(), O_RDONLY);
  KESTRO_FUZZ_CHECK(fd >= 0, "the scratch file does not open");
  PosixSyscalls posix;
  const ArchiveWalk walk = WalkArchive(posix, fd, size, &kExpected);
  CheckRuns(walk, size, bytes);
  std::uint64_t handed_on = 0;
  const MemberInflation inflation = InflateMembers(
      posix, fd, 0, walk.tail.whole_end, [&](std::string_view piece) {
        handed_on += piece.size();
        return true;
      });
  KESTRO_FUZZ_CHECK(inflation.offset <= walk.tail.whole_end, Escaped(bytes));
  KESTRO_FUZZ_CHECK(inflation.bytes == handed_on, Escaped(bytes));
  ::close(fd);
  return 0;
}
