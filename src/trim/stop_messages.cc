/*
 * Looks up a stop's wording in one constant table and builds its message from the row's pieces.
 * The row is picked by the enum's numeric value, and two compile-time checks keep table and enum
 * in step, so a new StopStep needs its row at the same position. StopText stores one string and
 * marks the core within it, while FixedStopTextOf hands out views of the table and builds no
 * string.
 */
#include "trim/stop_messages.h"

#include <iterator>

namespace kestro {
namespace {

constexpr std::string_view kLead = "ERROR!  ";
constexpr std::string_view kHalted = ".  Program Halted!";

// One stop's text: `lead`, then `before`, the log's name when `names_log`,
// `after`, and `ending`. The core leaves out the lead and the ending.
struct StopRow {
  StopStep stop;
  // Lead and ending are kept per row because a few texts differ: kLogNotFound has one blank after
  // the exclamation mark, and kErrorLog a small h in its ending.
  std::string_view lead;
  std::string_view before;
  bool names_log;
  std::string_view after;
  std::string_view ending;
};

// The whole core goes into `before`, which is where FixedStopTextOf takes it from.
constexpr StopRow Fixed(StopStep stop, std::string_view core) {
  return {stop, kLead, core, false, "", kHalted};
}
constexpr StopRow Naming(StopStep stop, std::string_view before,
                         std::string_view after = "") {
  return {stop, kLead, before, true, after, kHalted};
}

// The DOS program's texts as they stand, odd blanks and case included:
// stored error logs and the scripts that read them rely on them.
constexpr StopRow kStops[] = {
    Fixed(StopStep::kAnotherRun, "Another Kestro run holds this directory"),
    Fixed(StopStep::kLocking, "Locking this directory"),
    {StopStep::kLogNotFound, "ERROR! ", "", true, " not found", kHalted},
    Naming(StopStep::kLogIsALink, "", " is a symbolic link"),
    Naming(StopStep::kOpeningLog, "Opening "),
    Fixed(StopStep::kOpeningTemp, "Opening ACTIVITY.$$$"),
    Naming(StopStep::kReadingLog, "Reading "),
    Fixed(StopStep::kClosingTemp, "Closing ACTIVITY.$$$"),
    Naming(StopStep::kCutShort, "", " was cut short while trimming"),
    Naming(StopStep::kHeldOpen, "", " is held open by another program"),
    Naming(StopStep::kKeepingOwner, "Keeping the owner of "),
    Naming(StopStep::kKeepingAttributes, "Keeping the attributes of "),
    Naming(StopStep::kKeepingPermissions, "Keeping the permissions of "),
    Fixed(StopStep::kTempNotFound, "Temporary file ACTIVITY.$$$ not found"),
    Naming(StopStep::kLogReplaced, "", " was replaced while trimming"),
    Naming(StopStep::kRenaming, "Renaming ACTIVITY.$$$ to "),
    Naming(StopStep::kClosingLog, "Closing "),
    Naming(StopStep::kOpeningArchive, "Opening the archive of "),
    Naming(StopStep::kWritingArchive, "Writing the archive of "),
    Naming(StopStep::kArchiveNotOwn, "The archive of ",
           " is not the log's own"),
    Naming(StopStep::kLogHasAnotherName, "", " has another name"),
    Naming(StopStep::kRestoringArchive, "Restoring ", " from its archive"),
    Naming(StopStep::kCuttingArchive, "Cutting back the archive of "),
    Naming(StopStep::kRemovingOldArchives, "Removing the old archives of "),
    Fixed(StopStep::kOutOfMemory, "Out of memory"),
    Fixed(StopStep::kInitializingWindows, "Initializing Window pointers"),
    {StopStep::kErrorLog, kLead, "Writing to the error log", false, "",
     ".  Program halted!"},
};

// The table is in the order of the enum, so that a stop is its index.
constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < std::size(kStops); ++i) {
    if (static_cast<std::size_t>(kStops[i].stop) != i) return false;
  }
  return true;
}
static_assert(InEnumOrder());
// The order check alone would pass a table whose last rows are missing; the count catches that, as
// long as kErrorLog stays the last enumerator.
static_assert(std::size(kStops) ==
              static_cast<std::size_t>(StopStep::kErrorLog) + 1);

const StopRow& RowOf(StopStep stop) {
  return kStops[static_cast<std::size_t>(stop)];
}

}  // namespace

StopText::StopText(StopStep stop, std::string_view log_name) {
  const StopRow& row = RowOf(stop);
  message_.append(row.lead).append(row.before);
  if (row.names_log) message_.append(log_name);
  message_.append(row.after);
  // The size is taken before the ending is appended, which keeps the ending out of the core. For
  // kRenaming and the log ACTIVITY.001 the lead is 8 characters and the message 45 so far, so the
  // core begins at 8 and is 37 long.
  core_begin_ = row.lead.size();
  core_size_ = message_.size() - core_begin_;
  message_.append(row.ending);
}

// Fits only rows that name no log and leave `after` empty, since it returns neither. The views
// point into the constant table and stay valid for the whole run.
FixedStopText FixedStopTextOf(StopStep stop) {
  const StopRow& row = RowOf(stop);
  return {row.lead, row.before, row.ending};
}

}  // namespace kestro
