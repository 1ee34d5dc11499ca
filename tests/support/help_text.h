/*
 * Holds the exact text expected from the help and version options, as two constants that tests can
 * compare byte for byte. The compiler joins adjacent literals with nothing between them, so a
 * screen line ends only where a piece holds \n: "changes no " followed by "file.\n" prints as one
 * line, and the space at the join has to stand inside a piece. Spaces that align the columns and
 * the blank line at the end count as content too. The version number and the licence line stand in
 * both constants, so a change to either has to be made twice.
 */
#ifndef KESTRO_TESTS_SUPPORT_HELP_TEXT_H_
#define KESTRO_TESTS_SUPPORT_HELP_TEXT_H_

namespace kestro::test_support {

// What --help prints, without colours: the fixed usage screen, then the
// options of a Unix tool and examples.
inline constexpr char kHelpText[] =
    "Kestro 3.01 (C) 2026 The Kestro developers - open source, MIT License.\n"
    "Activity Log Trimmer for Wildcat! Version 3.0 BBS systems\n"
    "\n"
    "Usage: KESTRO [options]\n"
    "\n"
    "where options are:\n"
    "  /D#  - Trims Activity Log to the specified # of days.\n"
    "  /L#  - Trims ACTIVITY.### to the days specified with /D.\n"
    "  -n, --dry-run  - Shows what the trim would keep and drop; changes no "
    "file.\n"
    "  -v, --verbose  - Prints the trim's figures on one line when it is "
    "done.\n"
    "      --all      - Trims every log from ACTIVITY.001 to ACTIVITY.250 "
    "(no /L#).\n"
    "      --wait=S   - Waits at most S seconds for another run or a node "
    "holding\n"
    "                   a log open (600; 0 = no wait; --all shares it).\n"
    "  -C, --directory=DIR - Runs in DIR instead of the current directory.\n"
    "  --archive[=DIR] - Keeps what it trims, gzipped, in "
    "ACTIVITY.###-YYYY-MM.gz.\n"
    "  --keep-months=N - With --archive: removes a log's archives of months "
    "before\n"
    "                   the last N, this one's counted (1 to 1200).\n"
    "  --quiet-days=N - Exits 1 once trimmed if a log's newest session is "
    "older\n"
    "                   than N days, or it has none (a node gone quiet).\n"
    "      --restore  - Undoes the newest archived trim of /L# or --all: its "
    "lines\n"
    "                   go back in front of the log's, the archive cut back.\n"
    "      --verify   - Reads and checks the archives of /L# or --all; changes "
    "none.\n"
    "  -h, --help, /? - Shows this screen.\n"
    "      --version  - Shows the version and the licence.\n"
    "\n"
    "Synopsis:\n"
    "  kestro [-n] [-v] [--wait=S] [--archive[=DIR]] [-C DIR] "
    "[--quiet-days=N]\n"
    "         [--keep-months=N] /D# /L#\n"
    "  kestro [-n] [-v] [--wait=S] [--archive[=DIR]] [-C DIR] "
    "[--quiet-days=N]\n"
    "         [--keep-months=N] --all /D#\n"
    "  kestro [-n] [-v] [--wait=S] [--archive[=DIR]] [-C DIR] --restore /L# | "
    "--all\n"
    "  kestro --verify [--archive=DIR] [-C DIR] /L#\n"
    "  kestro --verify [--archive=DIR] [-C DIR] --all\n"
    "\n"
    "Examples:\n"
    "  kestro /D30 /L1      Trims ACTIVITY.001 to the last 30 days.\n"
    "  kestro -n /D30 /L1   Shows what that trim would do, changing no file.\n"
    "  kestro -v -d7 -l12   Trims ACTIVITY.012 to 7 days and prints its "
    "figures.\n"
    "  kestro -C /srv/bbs --all /D30   Trims every log in /srv/bbs.\n"
    "  kestro --all --quiet-days=7 /D30   Also names each log quiet for a "
    "week.\n"
    "  kestro --restore /L1  Undoes the trim of ACTIVITY.001 typed as /D3, not "
    "/D30.\n"
    "  kestro --archive --keep-months=12 --all /D30   Keeps a year of "
    "archives.\n"
    "  kestro --verify --all   Checks each archive of the board; exit 1 if "
    "damaged.\n"
    "\n"
    "Run it in the directory that holds the logs, or name it with -C; see "
    "kestro(1).\n"
    "\n";

inline constexpr char kVersionText[] =
    "kestro 3.01\n"
    "(C) 2026 The Kestro developers - open source, MIT License.\n";

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_HELP_TEXT_H_
