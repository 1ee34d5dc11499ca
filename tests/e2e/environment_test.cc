// The variables that the real program reads, against the manual page's
// ENVIRONMENT section, which says it reads no other.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/board_log.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

// The variable names of the ENVIRONMENT section's items: the upper-case
// words of each line that follows a ".TP".
std::set<std::string> DocumentedVariables(const std::string& page) {
  std::ifstream in(page);
  std::set<std::string> names;
  bool in_section = false;
  bool item = false;
  const std::regex name("[A-Z][A-Za-z0-9_]+");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH")) in_section = line == ".SH ENVIRONMENT";
    if (!in_section) continue;
    if (item) {
      for (std::sregex_iterator it(line.begin(), line.end(), name), end;
           it != end; ++it) {
        if (it->str() != "BR") names.insert(it->str());
      }
    }
    item = line == ".TP";
  }
  return names;
}

TEST(EnvironmentTest, ReadsOnlyTheVariablesTheManualNames) {
  const std::set<std::string> documented =
      DocumentedVariables(KESTRO_SOURCE_DIR "/doc/kestro.1");
  ASSERT_TRUE(documented.contains("TERM")) << "no ENVIRONMENT section found";
  test_support::ScratchDir scratch;
  scratch.Write("ACTIVITY.001", test_support::BoardLog(60, 30));
  const std::string log = (scratch.path() / "getenv.log").string();
  // A terminal type whose entry is looked up, and every kind of run.
  auto preload = [&log] {
    setenv("LD_PRELOAD", KESTRO_GETENV_RECORDER, 1);
    setenv("KESTRO_TEST_GETENV_LOG", log.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    // A sanitizer's runtime would otherwise insist on being loaded first.
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") +
                                (asan && *asan ? ":" : "") +
                                "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    return true;
  };
  // An undo first, while the log holds the days that a trim archives.
  const std::vector<std::vector<std::string>> runs = {
      {"--archive", "/D30", "/L1"},
      {"-n", "--restore", "/L1"},
      {"--restore", "/L1"},
      {"-n", "/D30", "/L1"},
      {"-v", "/D30", "/L1"},
      {"--all", "/D30"},
      {"/D30", "/L9"},
      {"--help"},
      {"/X"}};
  for (const auto& arguments : runs) {
    test_support::RunBinary(KESTRO_BINARY, arguments, preload);
  }
  std::ifstream in(log);
  std::set<std::string> read;
  for (std::string name; std::getline(in, name);) {
    read.insert(name);
  }
  ASSERT_TRUE(read.contains("TERM")) << "the recorder saw nothing";
  for (const std::string& name : read) {
    EXPECT_TRUE(documented.contains(name))
        << "kestro reads " << name << ", which ENVIRONMENT does not name";
  }
}

}  // namespace
}  // namespace kestro
