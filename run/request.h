#ifndef KESTRO_RUN_REQUEST_H_
#define KESTRO_RUN_REQUEST_H_

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "run/command_line.h"

namespace kestro {

// A trim of the log that /D# and /L# name, or of every log (--all): for
// real, or only counted and reported (a dry run); a verbose trim prints its
// figures when it is done. It runs in `directory` when one is given, and
// waits for the lock and for the log's holders up to `wait_seconds` when
// that is given.
struct TrimRequest {
  CommandLine command_line;
  bool dry_run = false;
  bool verbose = false;
  bool every_log = false;
  std::optional<int> wait_seconds;
  std::optional<std::string> directory;
  // With --archive[=DIR]: the directory of the archive of what the trim
  // drops ("." for the log's own).
  std::optional<std::string> archive_directory;
  // With --quiet-days=N: a log whose newest session is older than N days,
  // or that has none, ends the run with exit code 1 once it is trimmed.
  std::optional<int> quiet_days;
};

// The longest --wait: a day.
inline constexpr int kMaxWaitSeconds = 24 * 60 * 60;
// The longest --quiet-days: as many days as /D# can keep.
inline constexpr int kMaxQuietDays = kMaxTrimDays;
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

// The whole command line from the process arguments: the directory option
// taken from them as they stand, then the words they split into.
Request ReadArguments(const std::vector<std::string>& arguments);

}  // namespace kestro

#endif  // KESTRO_RUN_REQUEST_H_
