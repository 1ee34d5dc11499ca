#include "run/trim_report.h"

#include <string>
#include <vector>

#include "files/visible_text.h"

namespace kestro {
namespace {

constexpr char kCutoffNote[] = " (sessions dated on or before it are dropped)";

std::string Amount(std::uint64_t lines, std::uint64_t bytes) {
  return std::to_string(lines) + " lines, " + std::to_string(bytes) + " bytes";
}

std::string Newest(const TrimFigures& figures) {
  // Tested before AgeText, which has no wording for a negative age.
  if (figures.newest_age_days < 0) return "none";
  return figures.newest_session + ", " + AgeText(figures.newest_age_days);
}

std::string FirstKept(const TrimFigures& figures) {
  if (figures.first_kept_line == 0) return "none";
  return figures.first_kept_date + ", line " +
         std::to_string(figures.first_kept_line);
}

// The figures as label and value, in the order they are given.
std::vector<std::string> Fields(const TrimFigures& figures,
                                std::string_view cutoff_note) {
  return {
      "Log: " + figures.log_file_name,
      "Cutoff: " + figures.cutoff_date + std::string(cutoff_note),
      "First kept session: " + FirstKept(figures),
      "Kept: " + Amount(figures.kept_lines, figures.kept_bytes),
      "Dropped: " + Amount(figures.dropped_lines, figures.dropped_bytes),
      "Unreadable session dates: " + std::to_string(figures.unreadable_dates),
      "Sessions dated after today: " +
          std::to_string(figures.sessions_after_today),
      "Newest session: " + Newest(figures),
  };
}

std::string Listed(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string list;
  for (const std::string& name : names) {
    // The separator goes before each name but the first, so the list has none at its end.
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

std::vector<std::string> RestoredFields(const TrimFigures& figures) {
  // Needs figures.restored to be set; AllFields calls this only when it is.
  const RestoredRun& run = *figures.restored;
  return {
      "Log: " + figures.log_file_name,
      "Archive: " + run.archive_path + ", the run of " + run.archived_at,
      "Comes back: " +
          (run.already_back
               ? "none, the log holds them; the archive is cut back"
               : Amount(run.lines, run.bytes)),
      "Sessions: " + run.first_date + " to " + run.last_date,
  };
}

// The fields, and what the look for holders or for the log's attributes
// could not see, if anything.
std::vector<std::string> AllFields(const TrimFigures& figures,
                                   std::string_view cutoff_note) {
  std::vector<std::string> fields =
      figures.restored ? RestoredFields(figures) : Fields(figures, cutoff_note);
  // An undo already names its archive in RestoredFields, so a second Archive field is left out.
  if (!figures.archive_path.empty() && !figures.restored) {
    fields.push_back(ArchiveField(figures));
  }
  if (figures.pruning) {
    for (std::string& field : PruningFields(*figures.pruning)) {
      fields.push_back(std::move(field));
    }
  }
  if (!figures.unseen_processes.empty()) {
    fields.push_back("Processes not seen: " + figures.unseen_processes);
  }
  if (!figures.unseen_attributes.empty()) {
    fields.push_back("Attributes not seen: " + figures.unseen_attributes);
  }
  return fields;
}

}  // namespace

std::string ArchiveField(const TrimFigures& figures) {
  return "Archive: " + figures.archive_path + ", " +
         std::to_string(figures.archive_bytes) + " bytes before compression";
}

std::vector<std::string> PruningFields(const ArchivePruning& pruning) {
  std::vector<std::string> fields = {
      std::string(pruning.removing ? "Old archives removed: "
                                   : "Old archives to remove: ") +
      Listed(pruning.removed)};
  // Unlike the removed archives, which show "none" when there are none, the kept ones get a field
  // only when there are some.
  if (!pruning.kept.empty()) {
    fields.push_back("Old archives kept, not Kestro's own: " +
                     Listed(pruning.kept));
  }
  return fields;
}

// Expects 0 or more: Newest and QuietLine both deal with the negative age themselves.
std::string AgeText(int days) {
  if (days == 0) return "today";
  if (days == 1) return "1 day ago";
  return std::to_string(days) + " days ago";
}

// Fills only what the pass itself counted. The archive, pruning, unseen and restored members keep
// their defaults, so a report made from these figures alone has no fields for them.
TrimFigures FiguresOf(std::string_view log_file_name, DateNumber cutoff_date,
                      const Progress& progress, const TrimSummary& summary,
                      const Calendar& calendar) {
  TrimFigures figures;
  figures.log_file_name = log_file_name;
  figures.cutoff_date = FormatDate(kDatePicture, cutoff_date);
  figures.first_kept_line = summary.first_kept_line;
  // The date as the pass read it: a session line too short to hold a whole
  // date counts as dated the first of the month.
  if (summary.first_kept_line > 0) {
    figures.first_kept_date =
        FormatDate(kDatePicture,
                   calendar.ParseDate(kDatePicture, summary.first_kept_date));
  }
  figures.kept_lines = progress.lines_written;
  figures.kept_bytes = summary.bytes_kept;
  figures.dropped_lines = progress.lines_trimmed;
  // Derived rather than counted: 9167 bytes read and 4567 kept give 4600 dropped.
  figures.dropped_bytes = summary.bytes_read - summary.bytes_kept;
  figures.unreadable_dates = summary.unreadable_dates;
  figures.sessions_after_today = summary.sessions_after_today;
  figures.sessions = summary.sessions;
  // Without a newest session the age stays at its default of -1, which Newest and IsQuiet rely on;
  // subtracting from kInvalidDate would give a meaningless age.
  if (summary.newest_session != kInvalidDate) {
    figures.newest_session = FormatDate(kDatePicture, summary.newest_session);
    // Dates are day numbers, so the difference is in days: a newest session of 12/20/26 seen on
    // 01/04/27 gives 15, and one of today gives 0.
    figures.newest_age_days = summary.today - summary.newest_session;
  }
  return figures;
}

std::string ReportLines(const TrimFigures& figures) {
  std::string lines;
  for (const std::string& field : AllFields(figures, kCutoffNote)) {
    // Each field is made visible before its line end is added, so the line end itself is not put
    // through VisibleText.
    lines.append(VisibleText(field)).append("\n");
  }
  return lines;
}

std::string SummaryLine(const TrimFigures& figures) {
  std::string line;
  // The empty note keeps the cutoff short here, where all the fields share one line.
  for (const std::string& field : AllFields(figures, "")) {
    if (!line.empty()) line += "; ";
    line += VisibleText(field);
  }
  return line;
}

}  // namespace kestro
