#ifndef KESTRO_RUN_BOARD_TABLE_H_
#define KESTRO_RUN_BOARD_TABLE_H_

#include <string>
#include <vector>

#include "run/trim_report.h"

namespace kestro {

// The report of a dry run over every log of a board, one row a log, line
// ends included:
//   Log           Sessions  First kept  Newest     Age    Kept bytes  Dropped
//   bytes ACTIVITY.001       120  11/24/26    12/20/26    15         45670
//   46000
// The age is the newest session's, in days; "none" and "-" where no
// session is kept, or none is dated on or before today.
std::string BoardTableHeader();
std::string BoardTableRow(const TrimFigures& figures);

// What a row leaves out and a sysop would want to see, one line each, named
// by the log: "ACTIVITY.003: Unreadable session dates: 2", and likewise the
// sessions dated after today and the archive. None for most logs.
std::vector<std::string> BoardTableNotes(const TrimFigures& figures);

}  // namespace kestro

#endif  // KESTRO_RUN_BOARD_TABLE_H_
