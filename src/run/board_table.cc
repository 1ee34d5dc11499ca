/*
 * Formats the table of a board-wide dry run as plain text in fixed columns. The header and each
 * log's row pass through the same row builder and column table, so the titles stand over their
 * figures, while details that have no column go into separate notes that start with the log's
 * name. Nothing is printed here: the caller gets strings, the header and rows with a line end and
 * the notes with none added.
 */
#include "run/board_table.h"

#include <cstddef>
#include <string_view>

namespace kestro {
namespace {

struct Column {
  std::string_view title;
  std::size_t width;
  bool right;  // numbers stand at the right, text at the left
};

// The header follows a change of order here by itself, but BoardTableRow lists its cells by
// position and must be changed along with it.
constexpr Column kColumns[] = {
    {"Log", 12, false},
    {"Sessions", 8, true},
    {"First kept", 10, false},
    {"Newest", 8, false},
    {"Age", 5, true},
    {"Kept bytes", 12, true},
    {"Dropped bytes", 13, true},
};
constexpr std::size_t kColumnCount = std::size(kColumns);

std::string Row(const std::string_view (&cells)[kColumnCount]) {
  std::string row;
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    const Column& column = kColumns[i];
    const std::string_view cell = cells[i];
    // The sizes are unsigned, so the comparison keeps a cell wider than its column from giving a
    // huge pad; such a cell is written whole and pushes the rest of its row to the right. "120"
    // under Sessions gets 8 - 3 = 5 blanks before it.
    const std::size_t pad =
        cell.size() < column.width ? column.width - cell.size() : 0;
    if (i > 0) row += "  ";
    if (column.right) row.append(pad, ' ');
    row += cell;
    // The last column needs no blanks behind it.
    if (!column.right && i + 1 < kColumnCount) row.append(pad, ' ');
  }
  return row + "\n";
}

std::string OrNone(const std::string& date) {
  return date.empty() ? "none" : date;
}

}  // namespace

std::string BoardTableHeader() {
  std::string_view titles[kColumnCount];
  for (std::size_t i = 0; i < kColumnCount; ++i) titles[i] = kColumns[i].title;
  return Row(titles);
}

std::string BoardTableRow(const TrimFigures& figures) {
  const std::string sessions = std::to_string(figures.sessions);
  const std::string first = OrNone(figures.first_kept_date);
  const std::string newest = OrNone(figures.newest_session);
  const std::string age = figures.newest_age_days < 0
                              ? "-"
                              : std::to_string(figures.newest_age_days);
  const std::string kept = std::to_string(figures.kept_bytes);
  const std::string dropped = std::to_string(figures.dropped_bytes);
  return Row(
      {figures.log_file_name, sessions, first, newest, age, kept, dropped});
}

std::vector<std::string> BoardTableNotes(const TrimFigures& figures) {
  std::vector<std::string> notes;
  const std::string log = figures.log_file_name + ": ";
  if (figures.unreadable_dates > 0) {
    notes.push_back(log + "Unreadable session dates: " +
                    std::to_string(figures.unreadable_dates));
  }
  if (figures.sessions_after_today > 0) {
    notes.push_back(log + "Sessions dated after today: " +
                    std::to_string(figures.sessions_after_today));
  }
  if (!figures.archive_path.empty()) {
    notes.push_back(log + ArchiveField(figures));
  }
  if (figures.pruning) {
    for (const std::string& field : PruningFields(*figures.pruning)) {
      notes.push_back(log + field);
    }
  }
  return notes;
}

}  // namespace kestro
