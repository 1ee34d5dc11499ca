#ifndef KESTRO_RUN_REQUEST_H_
#define KESTRO_RUN_REQUEST_H_

#include <optional>
#include <string>
#include <variant>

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
  // With --restore: instead of a trim, the newest archived trim of each
  // named log is undone, its lines put back in front of the log's.
  bool restore = false;
  // With --verify: the archives of the logs that /L# or --all names read
  // through and checked; nothing is trimmed, locked or changed.
  bool verify = false;
  // With --keep-months=N (and --archive): after a log's trim, that log's
  // archive files of months before the last N are removed.
  std::optional<int> keep_months;
};

// The longest --wait: a day.
inline constexpr int kMaxWaitSeconds = 24 * 60 * 60;
// The longest --quiet-days: as many days as /D# can keep.
inline constexpr int kMaxQuietDays = kMaxTrimDays;
// The longest --keep-months: a hundred years.
inline constexpr int kMaxKeepMonths = 1200;
struct HelpRequest {};
struct VersionRequest {};

using Request =
    std::variant<TrimRequest, HelpRequest, VersionRequest, UsageError>;

}  // namespace kestro

#endif  // KESTRO_RUN_REQUEST_H_
