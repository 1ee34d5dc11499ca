#ifndef KESTRO_SCREENS_PROGRAM_TEXTS_H_
#define KESTRO_SCREENS_PROGRAM_TEXTS_H_

#include <string_view>

#include "trim/log_lines.h"

namespace kestro {

inline constexpr std::string_view kCompileDate = "08/01/91";
// The maker's notice line: exactly 58 characters, so that it fills columns
// 12 to 69 of the start screen.
inline constexpr std::string_view kNoticeLine =
    "(C) 2026 The Kestro developers - open source, MIT License.";
static_assert(kNoticeLine.size() == 58);
inline constexpr std::string_view kBanner =
    "Activity Log Trimmer for Wildcat! Version 3.0 BBS systems";

}  // namespace kestro

#endif  // KESTRO_SCREENS_PROGRAM_TEXTS_H_
