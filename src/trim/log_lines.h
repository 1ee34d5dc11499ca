#ifndef KESTRO_TRIM_LOG_LINES_H_
#define KESTRO_TRIM_LOG_LINES_H_

#include <string>
#include <string_view>

// kVersionText, generated in the build tree from trim/version.h.in.
#include "trim/version.h"

namespace kestro {

inline constexpr std::string_view kSessionMark = "bps on";
inline constexpr std::string_view kSeparatorMark = "-------------------------";

// The first line of a caller session; its last eight characters are its date.
bool IsSessionLine(std::string_view line);
// A line that ends a session: 25 hyphens in a row anywhere.
bool IsSeparatorLine(std::string_view line);
// The session line's last eight characters, or all of a shorter line.
std::string_view SessionDateText(std::string_view line);

// The first line of a trimmed log: "Activity log trimmed by Kestro v",
// kVersionText, " on " and the date text.
std::string HeaderLine(std::string_view date_text);
// The line of 79 hyphens that follows the header.
std::string HeaderRule();

}  // namespace kestro

#endif  // KESTRO_TRIM_LOG_LINES_H_
