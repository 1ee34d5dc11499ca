#ifndef KESTRO_TESTS_SUPPORT_TERMINFO_SOURCE_H_
#define KESTRO_TESTS_SUPPORT_TERMINFO_SOURCE_H_

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace kestro::test_support {

// Compiles terminfo source (one or more entries, as infocmp prints them)
// into the database directory `directory` with ncurses' own tic, as a user
// or a distribution installs an entry. False when tic is missing or
// refuses the source.
inline bool CompileTerminfo(const std::filesystem::path& directory,
                            const std::string& source) {
  std::filesystem::create_directories(directory);
  const std::filesystem::path file = directory / "source.ti";
  std::ofstream(file) << source;
  std::string out = directory.string();
  std::string in = file.string();
  char tic[] = "tic";
  char to[] = "-o";
  char* argv[] = {tic, to, out.data(), in.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "tic", nullptr, nullptr, argv, environ) != 0) {
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove(file);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_TERMINFO_SOURCE_H_
