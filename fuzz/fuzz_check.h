#ifndef KESTRO_FUZZ_FUZZ_CHECK_H_
#define KESTRO_FUZZ_FUZZ_CHECK_H_

#include <string>
#include <string_view>

namespace kestro::fuzz {

// Prints what went wrong and aborts, so that libFuzzer keeps the input.
[[noreturn]] void CheckFailed(const char* condition, const char* file, int line,
                              const std::string& detail);

// Bytes as a C string literal would show them, cut after `limit` bytes, so
// that control characters and long lines stay readable in a report.
std::string Escaped(std::string_view bytes, std::size_t limit = 300);

}  // namespace kestro::fuzz

// `detail` is only evaluated when the condition fails.
#define KESTRO_FUZZ_CHECK(condition, detail)                                 \
  do {                                                                       \
    if (!(condition)) {                                                      \
      ::kestro::fuzz::CheckFailed(#condition, __FILE__, __LINE__, (detail)); \
    }                                                                        \
  } while (false)

#endif  // KESTRO_FUZZ_FUZZ_CHECK_H_
