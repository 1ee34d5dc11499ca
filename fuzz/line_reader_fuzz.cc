// Hostile bytes as a text file, read line by line through the file layer
// with short and failing reads, against the reference reading rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_syscalls.h"
#include "fuzz/reference_lines.h"
#include "fuzz/scratch_dir.h"
#include "trim/text_file.h"

namespace kestro::fuzz {
namespace {

constexpr std::string_view kFileName = "ACTIVITY.001";

// Setting bytes: 0 the read chunk (bits 0-6) and whether every end test is
// asked twice (bit 7), 1-2 the failing read offset. The payload is the file.
constexpr std::size_t kSettingBytes = 3;

// A line's text must not grow with the line: it keeps 255 characters, and
// whatever room it holds stays far below the multi-megabyte lines fed in.
constexpr std::size_t kLineRoomLimit = 128 * 1024;

std::string Describe(std::size_t line_number, const ReadHostility& hostility) {
  return "line " + std::to_string(line_number) + ", chunk " +
         std::to_string(hostility.chunk) + ", failing at " +
         (hostility.fail_at ? std::to_string(*hostility.fail_at) : "none");
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  const FuzzInput input(data, size, kSettingBytes);
  const std::string_view content = input.payload();
  const ReadHostility hostility =
      HostilityFrom(input.Byte(0) & 0x7f, input.Word(1), content);
  const bool ask_twice = (input.Byte(0) & 0x80) != 0;

  ScratchDir& scratch = ScratchDir::ForThisProcess();
  scratch.Write(kFileName, content);
  FuzzSyscalls syscalls(scratch.PathOf(kFileName), hostility);
  FileLayer files(syscalls);
  TextFile file;
  files.OpenForReading(file, scratch.PathOf(kFileName));
  KESTRO_FUZZ_CHECK(files.TakeFailureCode() == 0, "cannot open the file");

  ReferenceLines expected(ReadablePart(hostility, content));
  std::string line;
  std::size_t line_number = 0;
  while (!files.AtEndOfFile(file)) {
    ++line_number;
    if (ask_twice) {
      KESTRO_FUZZ_CHECK(!files.AtEndOfFile(file),
                        Describe(line_number, hostility) +
                            ": the end test changed its answer");
    }
    KESTRO_FUZZ_CHECK(!expected.AtEnd(), Describe(line_number, hostility) +
                                             ": a line past the end");
    files.ReadLine(file, line);
    const std::string_view want = expected.Next();
    KESTRO_FUZZ_CHECK(line == want, Describe(line_number, hostility) +
                                        ": read " + Escaped(line) +
                                        ", expected " + Escaped(want));
    KESTRO_FUZZ_CHECK(line.capacity() <= kLineRoomLimit,
                      Describe(line_number, hostility) + ": the line holds " +
                          std::to_string(line.capacity()) + " bytes");
  }
  KESTRO_FUZZ_CHECK(expected.AtEnd(), Describe(line_number, hostility) +
                                          ": the end came early, before " +
                                          Escaped(expected.Next()));

  files.ReadLine(file, line);
  KESTRO_FUZZ_CHECK(line.empty(), "a line after the end: " + Escaped(line));
  KESTRO_FUZZ_CHECK(files.AtEndOfFile(file), "the end went away");
  const bool failed = files.TakeFailureCode() != 0;
  KESTRO_FUZZ_CHECK(failed == ReadMustFail(hostility, content),
                    Describe(line_number, hostility) +
                        (failed ? ": a failure without cause"
                                : ": the read failure was lost"));
  KESTRO_FUZZ_CHECK(syscalls.reads_after_failure() == 0,
                    std::to_string(syscalls.reads_after_failure()) +
                        " reads after the failure");
  files.CloseTextFile(file);
  KESTRO_FUZZ_CHECK(files.TakeFailureCode() == 0, "cannot close the file");
}

}  // namespace
}  // namespace kestro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  kestro::fuzz::FuzzOne(data, size);
  return 0;
}
