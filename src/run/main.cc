#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "run/kestro_run.h"
#include "run/program_platform.h"
#include "stops/run_ended.h"

namespace {

// Memory ran out before the run could prepare its own line for it: the line
// is written with calls that need no memory.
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

// Less than any trim needs (its transfer buffer alone is 4 MiB). Where
// even this is not to be had, memory ran short before main, and the C++
// library may have had none for its emergency pool, without which a
// std::bad_alloc cannot be thrown at all: the process would abort.
constexpr std::size_t kMemoryProbe = 1024 * 1024;

bool MemoryCanBeHad() {
  void* probe = std::malloc(kMemoryProbe);
  std::free(probe);
  return probe != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (!kestro::OpenClosedStandardStreams()) return kestro::kExitStopped;
  if (!MemoryCanBeHad()) {
    ReportNoMemoryForThePlatform();
    return kestro::kExitStopped;
  }
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    kestro::ProgramPlatform platform(kestro::ReadTerminalEnvironment());
    return kestro::RunKestro(arguments, platform.run_parts());
  } catch (const std::bad_alloc&) {
    // The last resort, before the run had its own line: an exception that
    // left main would abort the process.
    ReportNoMemoryForThePlatform();
    return kestro::kExitStopped;
  }
}
