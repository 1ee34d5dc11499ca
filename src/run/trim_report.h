#ifndef KESTRO_RUN_TRIM_REPORT_H_
#define KESTRO_RUN_TRIM_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "platform/progress.h"
#include "trim/archive_pruning.h"
#include "trim/trim_summary.h"

namespace kestro {

// What a trim keeps and drops, counted as the Activity Window counts: from
// the log's second line on (the first is always replaced by the header),
// lines and bytes as they stand in the old log, line ends included.
// What an undo of a trim put back, or would: the run's archive, when the
// run began (UTC), and its lines and bytes before compression, and the
// dates of its first and last session (mm/dd/yy).
struct RestoredRun {
  std::string archive_path;
  std::string archived_at;
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  std::string first_date;
  std::string last_date;
  // The log held them already (an undo was stopped before it cut the
  // archive back), so only the archive was cut back, or would be.
  bool already_back = false;
};

struct TrimFigures {
  std::string log_file_name;
  std::string cutoff_date;  // mm/dd/yy; sessions on or before it are dropped
  std::uint64_t first_kept_line = 0;  // 0 when no session is kept
  std::string first_kept_date;
  std::uint64_t kept_lines = 0;
  std::uint64_t kept_bytes = 0;
  std::uint64_t dropped_lines = 0;
  std::uint64_t dropped_bytes = 0;
  std::uint64_t unreadable_dates = 0;
  std::uint64_t sessions_after_today = 0;
  // The sessions of the log, and the newest one's date and age in days:
  // an empty date and age -1 when no session is dated on or before today.
  std::uint64_t sessions = 0;
  std::string newest_session;
  int newest_age_days = -1;
  // Where the dropped lines went, and how many bytes they were before
  // compression; no path without an archive.
  std::string archive_path;
  std::uint64_t archive_bytes = 0;
  // With --keep-months: the older archive files removed (or, in a dry run,
  // that would be), and those of an old month that are not Kestro's own.
  std::optional<ArchivePruning> pruning;
  // What the look for processes that hold the log open could not see;
  // empty when it saw them all.
  std::string unseen_processes;
  // What of the log's extended attributes the run could not see, so that
  // the new log lacks them; empty when it saw them all.
  std::string unseen_attributes;
  // With --restore, what came back in place of the trim's figures.
  std::optional<RestoredRun> restored;
};

TrimFigures FiguresOf(std::string_view log_file_name, DateNumber cutoff_date,
                      const Progress& progress, const TrimSummary& summary,
                      const Calendar& calendar);

// A dry run's report, one figure a line:
//   Log: ACTIVITY.001
//   Cutoff: 11/23/26 (sessions dated on or before it are dropped)
//   First kept session: 11/24/26, line 1234
//   Kept: 90 lines, 4567 bytes
//   Dropped: 91 lines, 4600 bytes
//   Unreadable session dates: 0
//   Sessions dated after today: 0
//   Newest session: 12/20/26, 15 days ago
// with an archive:
//   Archive: ACTIVITY.001-2026-12.gz, 4600 bytes before compression
// with --keep-months, the older archive files it removes, and those that
// stay as another program's:
//   Old archives to remove: ACTIVITY.001-2026-09.gz, ACTIVITY.001-2026-10.gz
//   Old archives kept, not Kestro's own: ACTIVITY.001-2026-08.gz (a
//   symbolic link)
// ("Old archives removed" after a trim),
// and, only where some processes could not be looked at for whether they
// hold the log open (a run without root, /proc with hidepid):
//   Processes not seen: 12 processes cannot be looked into
// and where some of the log's attributes could not be seen (a run without
// root cannot see trusted.*):
//   Attributes not seen: trusted.* attributes (only root can see them)
// An undo's report instead:
//   Log: ACTIVITY.001
//   Archive: ACTIVITY.001-2026-12.gz, the run of 2026-12-20 03:00:01 UTC
//   Comes back: 91 lines, 4600 bytes
//   Sessions: 11/02/26 to 11/23/26
// where "Comes back: none, the log holds them; the archive is cut back"
// says that an undo stopped after the log was replaced.
// Text from outside (a directory's name) shows its control bytes escaped.
std::string ReportLines(const TrimFigures& figures);

// "Archive: ACTIVITY.001-2026-12.gz, 4600 bytes before compression".
std::string ArchiveField(const TrimFigures& figures);

// "Old archives removed: ACTIVITY.001-2026-09.gz", and the line of those
// kept when there are any.
std::vector<std::string> PruningFields(const ArchivePruning& pruning);

// "today", "1 day ago", "15 days ago".
std::string AgeText(int days);

// The same figures with the same labels on one line, "; " between them,
// for the end of a verbose run.
std::string SummaryLine(const TrimFigures& figures);

}  // namespace kestro

#endif  // KESTRO_RUN_TRIM_REPORT_H_
