#ifndef KESTRO_TESTS_SUPPORT_DOS_CHECK_H_
#define KESTRO_TESTS_SUPPORT_DOS_CHECK_H_

#include <string>
#include <vector>

#include "run/command_line.h"

namespace kestro::test_support {

// The DOS rules alone over a list of words, as the reading of a command
// line hands its words to them.
inline CommandLineCheck CheckDosWords(const std::vector<std::string>& words,
                                      LogChoice logs = LogChoice::kNamedLog) {
  DosSwitches switches;
  for (const std::string& word : words) switches.Read(word);
  return switches.Check(logs);
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_DOS_CHECK_H_
