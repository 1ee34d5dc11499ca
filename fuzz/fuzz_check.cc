/*
 * Ends the process on a failed check and turns arbitrary bytes into printable text for the message
 * that goes with it.
 */
#include "fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace kestro::fuzz {

void CheckFailed(const char* condition, const char* file, int line,
                 const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition,
               detail.c_str());
  std::abort();
}

std::string Escaped(std::string_view bytes, std::size_t limit) {
  std::string text = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      char escape[8];
      // The unsigned value keeps this to four characters, such as \x0a for a line feed, so it fits
      // the array with its terminator.
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      text += escape;
    }
  }
  text += '"';
  // The limit counts input bytes, not the longer escaped text.
  if (bytes.size() > limit) {
    text += " ... (" + std::to_string(bytes.size()) + " bytes)";
  }
  return text;
}

}  // namespace kestro::fuzz
