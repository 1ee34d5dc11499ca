#include <string>
#include <vector>

#include "errors/run_ended.h"
#include "run/kestro_run.h"
#include "run/program_platform.h"

int main(int argc, char** argv) {
  if (!kestro::OpenClosedStandardStreams()) return kestro::kExitStopped;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  kestro::ProgramPlatform platform(kestro::ReadTerminalEnvironment());
  return kestro::RunKestro(arguments, platform.run_parts());
}
