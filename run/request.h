#ifndef KESTRO_RUN_REQUEST_H_
#define KESTRO_RUN_REQUEST_H_

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "run/command_line.h"

namespace kestro {

// A trim of the log that /D# and /L# name: for real, or only counted and
// reported (a dry run); a verbose trim prints its figures when it is done.
struct TrimRequest {
  CommandLine command_line;
  bool dry_run = false;
  bool verbose = false;
  // With --archive[=DIR]: the directory of the archive of what the trim
  // drops ("." for the log's own).
  std::optional<std::string> archive_directory;
};
struct HelpRequest {};
struct VersionRequest {};

using Request =
    std::variant<TrimRequest, HelpRequest, VersionRequest, UsageError>;

// The option words of a Unix tool, beside the DOS switches: every word that
// begins with "--", and -h, -n, -v and /?. The DOS rules refuse all of them,
// so no command line that worked before means anything else now.
bool IsOptionWord(std::string_view word);

// Reads the option words first, in their order: the first of --help (-h,
// /?) and --version decides, and an unknown one is refused with "Invalid
// parameter [word]" when it comes before them. Then the other words are
// checked by the DOS rules; with option words but no other word, both
// parameters are missing.
Request ReadRequest(const std::vector<std::string>& words);

}  // namespace kestro

#endif  // KESTRO_RUN_REQUEST_H_
