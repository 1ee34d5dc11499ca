// The program as it is built, but every read of a file waits a little and
// takes at most a small piece: a pass over a log of a few megabytes then
// lasts seconds, as one of gigabytes does on a slow disk, however busy the
// machine is. The pty tests watch its display while it works.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "run/kestro_run.h"
#include "run/program_platform.h"
#include "support/forwarding_syscalls.h"

namespace {

constexpr std::size_t kBytesPerRead = 64 * 1024;
constexpr std::chrono::milliseconds kPausePerRead{4};

class SlowReads final : public kestro::test_support::ForwardingSyscalls {
 public:
  using ForwardingSyscalls::ForwardingSyscalls;

  ssize_t Read(int fd, void* buffer, std::size_t count) override {
    std::this_thread::sleep_for(kPausePerRead);
    return next().Read(fd, buffer, std::min(count, kBytesPerRead));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  kestro::ProgramPlatform platform(kestro::ReadTerminalEnvironment());
  const kestro::RunPlatform parts = platform.run_parts();
  SlowReads slow(parts.syscalls);
  return kestro::RunKestro(
      arguments, kestro::RunPlatform{parts.calendar, slow, parts.console,
                                     parts.error_console, parts.speaker,
                                     parts.screens, parts.directory,
                                     parts.holders, parts.interrupt_cleanup});
}
