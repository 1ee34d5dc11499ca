#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "errors/run_ended.h"
#include "run/kestro_run.h"
#include "run/program_platform.h"

namespace {

// Memory ran out before the run could prepare its own line for it: said
// with what needs no memory.
void ReportNoMemoryForThePlatform() {
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) == nullptr) {
    std::strcpy(directory, ".");
  }
  const char* const pieces[] = {"kestro: ", directory,
                                ": Out of memory: Cannot allocate memory\n"};
  for (const char* piece : pieces) {
    [[maybe_unused]] const ssize_t ignored =
        write(STDERR_FILENO, piece, std::strlen(piece));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!kestro::OpenClosedStandardStreams()) return kestro::kExitStopped;
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    kestro::ProgramPlatform platform(kestro::ReadTerminalEnvironment());
    return kestro::RunKestro(arguments, platform.run_parts());
  } catch (const std::bad_alloc&) {
    ReportNoMemoryForThePlatform();
    return kestro::kExitStopped;
  }
}
