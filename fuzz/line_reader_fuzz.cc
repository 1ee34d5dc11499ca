// Hostile bytes as a text file, read line by line through the file layer
// with short and failing reads, and growing while it is read as a log does,
// against the reference reading rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/text_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_syscalls.h"
#include "fuzz/reference_lines.h"
#include "fuzz/scratch_dir.h"
#include "support/copied_lines.h"

namespace kestro::fuzz {
namespace {

constexpr std::string_view kFileName = "ACTIVITY.001";

// Setting bytes: 0 the read chunk (bits 0-6) and whether the file grows
// while it is read (bit 7), 1-2 the failing read offset, 3-4 where the file
// ends before it grows, 5 the transfer buffer's size. The payload is the
// file.
constexpr std::size_t kSettingBytes = 6;

// A line's text must not grow with the line: it keeps 255 characters, and
// whatever room it holds stays far below the multi-megabyte lines fed in.
constexpr std::size_t kLineRoomLimit = 128 * 1024;

std::string Describe(std::size_t line_number, const ReadHostility& hostility,
                     std::size_t first_part) {
  return "line " + std::to_string(line_number) + ", chunk " +
         std::to_string(hostility.chunk) + ", failing at " +
         (hostility.fail_at ? std::to_string(*hostility.fail_at) : "none") +
         ", first " + std::to_string(first_part) + " bytes before it grew";
}

// Every whole line there is now, into `lines`.
// The failure that ended the reading, if any.
FileFailure ReadWholeLines(FileLayer& files, TextFile& file,
                           std::vector<std::string>& lines) {
  std::string line;
  FileFailure failure;
  while (ReadLine(files, file, line, &failure)) {
    KESTRO_FUZZ_CHECK(
        line.capacity() <= kLineRoomLimit,
        "a line holds " + std::to_string(line.capacity()) + " bytes");
    lines.push_back(line);
  }
  KESTRO_FUZZ_CHECK(line.empty(), "a line after the end: " + Escaped(line));
  return failure;
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  const FuzzInput input(data, size, kSettingBytes);
  const std::string_view content = input.payload();
  const ReadHostility hostility =
      HostilityFrom(input.Byte(0) & 0x7f, input.Word(1), content);
  const bool grows = (input.Byte(0) & 0x80) != 0;
  const std::size_t first_part =
      grows ? input.Word(3) % (content.size() + 1) : content.size();

  ScratchDir& scratch = ScratchDir::ForThisProcess();
  scratch.Write(kFileName, content.substr(0, first_part));
  FuzzSyscalls syscalls(scratch.PathOf(kFileName), hostility);
  FileLayer files(syscalls, BufferSizeFrom(input.Byte(5)));
  TextFile file;
  KESTRO_FUZZ_CHECK(
      !files.OpenForReading(file, scratch.PathOf(kFileName)).failed(),
      "cannot open the file");

  // Reading stops at the first failure, as the trim does.
  std::vector<std::string> lines;
  FileFailure failure = ReadWholeLines(files, file, lines);
  if (grows && !failure.failed()) {
    scratch.Write(kFileName, content);
    failure = ReadWholeLines(files, file, lines);
  }
  std::string line;
  if (!failure.failed()) {
    if (CopyUnfinishedLine(files, file, line)) lines.push_back(line);
    KESTRO_FUZZ_CHECK(!CopyUnfinishedLine(files, file, line),
                      "the unfinished line came twice");
  }

  const bool must_fail = ReadMustFail(hostility, content);
  const std::string_view readable = ReadablePart(hostility, content);
  ReferenceLines expected(must_fail ? WholeLinesOf(readable) : readable);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string where = Describe(i + 1, hostility, first_part);
    KESTRO_FUZZ_CHECK(!expected.AtEnd(), where + ": a line past the end");
    const std::string_view want = expected.Next();
    KESTRO_FUZZ_CHECK(lines[i] == want, where + ": read " + Escaped(lines[i]) +
                                            ", expected " + Escaped(want));
  }
  KESTRO_FUZZ_CHECK(expected.AtEnd(),
                    Describe(lines.size(), hostility, first_part) +
                        ": the end came early, before " +
                        Escaped(expected.Next()));
  const bool failed = failure.failed();
  KESTRO_FUZZ_CHECK(failed == must_fail,
                    Describe(lines.size(), hostility, first_part) +
                        (failed ? ": a failure without cause"
                                : ": the read failure was lost"));
  KESTRO_FUZZ_CHECK(syscalls.reads_after_failure() == 0,
                    std::to_string(syscalls.reads_after_failure()) +
                        " reads after the failure");
  KESTRO_FUZZ_CHECK(!files.CloseTextFile(file).failed(),
                    "cannot close the file");
}

}  // namespace
}  // namespace kestro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  kestro::fuzz::FuzzOne(data, size);
  return 0;
}
