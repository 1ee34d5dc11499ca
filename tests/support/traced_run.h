#ifndef KESTRO_TESTS_SUPPORT_TRACED_RUN_H_
#define KESTRO_TESTS_SUPPORT_TRACED_RUN_H_

#include <stdlib.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace kestro::test_support {

inline constexpr char kStrace[] = "/usr/bin/strace";

// strace runs the program traced, where the leak checker of a sanitized
// build cannot work.
inline bool NoLeakCheckUnderTrace() {
  return setenv("ASAN_OPTIONS", "detect_leaks=0", 1) == 0;
}

// The program run under strace, which sends it `signal` ("TERM", "KILL")
// as it makes its `n`th system call `call` (counting from 1).
inline BinaryResult RunWithSignalAtCall(
    const std::string& call, int n, const std::string& signal,
    const std::vector<std::string>& arguments) {
  std::vector<std::string> traced = {
      "-o",
      "/dev/null",
      "-e",
      "trace=" + call,
      "-e",
      "inject=" + call + ":signal=" + signal + ":when=" + std::to_string(n),
      KESTRO_BINARY};
  traced.insert(traced.end(), arguments.begin(), arguments.end());
  return RunBinary(kStrace, traced, NoLeakCheckUnderTrace);
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_TRACED_RUN_H_
