#ifndef KESTRO_FUZZ_REFERENCE_COMMAND_LINE_H_
#define KESTRO_FUZZ_REFERENCE_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::fuzz {

// The outcome of checking a command line: the two options when it is
// accepted, else the usage message (empty for no words at all).
struct ReferenceCheck {
  bool accepted = false;
  int trim_days = 0;
  std::string log_file_name;
  std::string message;
};

// The arguments joined with one blank, split at every byte of code 32 or
// below; each word keeps its first 255 bytes.
std::vector<std::string> ReferenceWords(
    const std::vector<std::string>& arguments);

// An optional sign, then decimal digits or "$" and hexadecimal digits, in
// 32 bits: a decimal value above 2^31 - 1 or a hexadecimal one of more than
// 32 bits is no number, a hexadecimal one with its top bit set is negative,
// and the sign applies last.
std::optional<std::int32_t> ReferenceNumber(std::string_view text);

// /D# (0 to 32767) and /L# (1 to 250), with "-" or "/" and either case.
ReferenceCheck ReferenceCheckWords(const std::vector<std::string>& words);

}  // namespace kestro::fuzz

#endif  // KESTRO_FUZZ_REFERENCE_COMMAND_LINE_H_
