# trim.awk: trims a Wildcat! activity log the way `kestro /D<days>` does,
# as the plain awk script a sysop might keep instead.
#
#   awk -v days=30 -f trim.awk ACTIVITY.001        (optional: -v today=YYYYMMDD)
#
# Line 1 of the old log is dropped. The new log is the header line
# "Activity log trimmed by Kestro v3.01 on mm/dd/yy", 79 hyphens, then every
# line from the first session line (one containing "bps on", its last eight
# characters a date mm/dd/yy) dated after today minus <days> to the end of
# the log. A session dated on or before that cutoff is skipped up to and
# including its separator (a line containing 25 hyphens). Two-digit years
# lie from the current year - 80 to + 19. Lines end at a CR, an LF or the
# pair CR LF, and are cut to 255 bytes. Ctrl-Z (byte 26) ends the log only
# where nothing but more of them follows; elsewhere it is a character of
# its line. The new log is written next to the
# old one as <log>.new, then moved over it with mv; it is not fsync'ed.
#
# Run it with LC_ALL=C so that lengths count bytes. Exit status 0 on
# success, 1 on any failure (the old log is then left as it was).

function fail(message) {
  printf "trim.awk: %s\n", message > "/dev/stderr"
  failed = 1
  exit 1
}

function leap_year(y) {
  return (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))
}

function month_length(m, y) {
  if (m == 2) return leap_year(y) ? 29 : 28
  if (m == 4 || m == 6 || m == 9 || m == 11) return 30
  return 31
}

# Days since 1 January 1600; -1 for no valid date, below every real day.
function day_number(d, m, y,    mm, yy) {
  if (y >= 0 && y <= 99) y = window_base + (y - window_base % 100 + 100) % 100
  if (d < 1 || y < 1600 || y > 3999 || m < 1 || m > 12) return -1
  if (d > month_length(m, y)) return -1
  if (y == 1600 && m <= 2) return m == 1 ? d - 1 : d + 30
  if (m > 2) { mm = m - 3; yy = y - 1600 } else { mm = m + 9; yy = y - 1601 }
  return int((yy % 100) * 1461 / 4) + int(int(yy / 100) * 146097 / 4) \
      + int((153 * mm + 2) / 5) + d + 59
}

# One field of a date text: blanks left out, then an optional sign and
# decimal digits; anything else, or nothing, reads as -1.
function field_value(text) {
  gsub(/ /, "", text)
  if (text !~ /^[+-]?[0-9]+$/) return -1
  return text + 0
}

function parse_date(text) {
  if (length(text) != 8) return day_number(1, startup_month, startup_year)
  return day_number(field_value(substr(text, 4, 2)),
                    field_value(substr(text, 1, 2)),
                    field_value(substr(text, 7, 2)))
}

function date_text(d, m, y) {
  return sprintf("%02d/%02d/%02d", m, d, y % 100)
}

function shell_quote(text) {
  gsub(/'/, "'\\''", text)
  return "'" text "'"
}

BEGIN {
  if (ARGC != 2) fail("usage: awk -v days=N -f trim.awk ACTIVITY.nnn")
  if (days !~ /^[0-9]+$/ || days + 0 > 32767) fail("days must be 0 to 32767")
  if (today == "") {
    "date +%Y%m%d" | getline today
    close("date +%Y%m%d")
  }
  if (today !~ /^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$/) {
    fail("today must be YYYYMMDD")
  }
  startup_year = substr(today, 1, 4) + 0
  startup_month = substr(today, 5, 2) + 0
  today_day = substr(today, 7, 2) + 0
  window_base = startup_year - 80
  cutoff = day_number(today_day, startup_month, startup_year) - days

  log_name = ARGV[1]
  if ((getline probe < log_name) < 0) fail("cannot read " log_name)
  close(log_name)
  new_name = log_name ".new"
  # Whether the log's last byte is a Ctrl-Z: the run of them at the very
  # end then closes the last record instead of belonging to it.
  last_byte = "tail -c 1 -- " shell_quote(log_name) " | od -An -tu1"
  last_byte | getline ends_with_mark
  close(last_byte)
  ends_with_mark = (ends_with_mark + 0 == 26)

  RS = "\r\n|\r|\n"
  ORS = "\r\n"
  hyphens25 = "-------------------------"
  hyphens79 = hyphens25 hyphens25 hyphens25 "----"
  print "Activity log trimmed by Kestro v3.01 on " \
      date_text(today_day, startup_month, startup_year) > new_name
  print hyphens79 > new_name
  mode = "scan"
}

# Each record is handled once the next one is read, so that the last one
# is known at the end.
{
  if (NR > 2) handle(substr(held, 1, 255))
  held = $0
}

function handle(line,    date) {
  if (mode == "copy") {
    print line > new_name
  } else if (mode == "skip") {
    if (index(line, hyphens25)) mode = "scan"
  } else if (index(line, "bps on")) {
    date = length(line) < 8 ? line : substr(line, length(line) - 7)
    if (parse_date(date) > cutoff) {
      mode = "copy"
      print line > new_name
    } else {
      mode = "skip"
    }
  }
}

END {
  if (failed) exit 1
  if (NR > 1) {
    if (ends_with_mark) sub(/\032+$/, "", held)
    if (!ends_with_mark || held != "") handle(substr(held, 1, 255))
  }
  if (close(new_name) != 0) fail("cannot write " new_name)
  if (system("mv -f -- " shell_quote(new_name) " " shell_quote(log_name))) {
    fail("cannot move " new_name " to " log_name)
  }
}
