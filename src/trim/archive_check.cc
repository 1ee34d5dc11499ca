/*
 * Reads a log's archive files and reports, for each, its totals and the first fault found.
 * CheckLogArchives lists the directory and passes the matching files, oldest first, to
 * CheckArchiveFile, which opens one and lets FileCheck go through its runs in file order. Each run
 * is inflated into a digest, and a recorded run is then held against its own record. One
 * SessionChain goes through all runs and files, so their order matters: each recorded run that
 * passes sets the date that the next one must begin with.
 */
#include "trim/archive_check.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "files/archive_rights.h"
#include "files/archive_walk.h"
#include "files/failure_reason.h"
#include "files/gzip_members.h"
#include "trim/archive_files.h"
#include "trim/internal/owners_rights.h"
#include "trim/log_archive.h"
#include "trim/run_digest.h"

namespace kestro {
namespace {

std::string At(std::string_view what, std::uint64_t offset) {
  return std::string(what) + " at byte " + std::to_string(offset);
}

// A whole or stopped inflation can still carry a failed read, so the failure is looked at after
// the kind. An empty result means no fault.
std::string InflationFault(const MemberInflation& inflation) {
  switch (inflation.kind) {
    case MemberInflation::Kind::kWhole:
    case MemberInflation::Kind::kStopped:
      break;
    case MemberInflation::Kind::kDamaged:
      return At("member", inflation.offset) +
             " is damaged (its data, CRC or length)";
    case MemberInflation::Kind::kCutShort:
      return At("member", inflation.offset) + " is cut short";
    case MemberInflation::Kind::kNotAMember:
      return At("bytes that are no gzip member", inflation.offset);
  }
  if (inflation.failure.failed()) {
    return At("read", inflation.offset) + ": " +
           FailureReason(inflation.failure);
  }
  return "";
}

// Whether a process holds the file locked for writing, as a trim holds
// its archive while it appends: read from the kernel's table of locks, so
// that the look takes no lock of its own, which could make a trim that
// starts meanwhile refuse the archive.
bool LockedForWriting(Syscalls& syscalls, const struct stat& file) {
  const int table =
      syscalls.Open("/proc/locks", O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  // Without the table no lock is known, so an unfinished run is then reported as a fault and not
  // as a note.
  if (table < 0) return false;
  std::string locks;
  char buffer[8192];
  ssize_t got;
  // The whole table is gathered before it is searched, because a line may be split between two
  // reads.
  while ((got = syscalls.Read(table, buffer, sizeof buffer)) > 0) {
    locks.append(buffer, static_cast<std::size_t>(got));
  }
  syscalls.Close(table);
  char id[64];
  // The table names a file by device in hexadecimal and inode in decimal. The spaces around it
  // make the match exact: " 08:01:1234 " is not found in a line for inode 12345.
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(file.st_dev),
                minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  for (std::size_t at = 0; at < locks.size();) {
    std::size_t end = locks.find('\n', at);
    if (end == std::string::npos) end = locks.size();
    const std::string_view line(locks.data() + at, end - at);
    // Only flock locks count here; a POSIX record lock has another word in this place.
    if (line.find(" FLOCK ") != std::string_view::npos &&
        line.find(" WRITE ") != std::string_view::npos &&
        line.find(id) != std::string_view::npos) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

// How the file ends, when it is not with a whole member, or a read that
// failed.
std::string TailFault(const ArchiveWalk& walk) {
  // A failed read comes first, since the tail says little about a file that could not be read to
  // its end.
  if (walk.failure.failed()) return "read: " + FailureReason(walk.failure);
  switch (walk.tail.kind) {
    case GzipTail::Kind::kWhole:
      break;
    case GzipTail::Kind::kCutShort:
      return At("member", walk.tail.whole_end) + " is cut short";
    case GzipTail::Kind::kForeign:
      return At("bytes that are no gzip member", walk.tail.whole_end);
  }
  return "";
}

// A recorded figure against what the run's members hold.
std::string Differs(const ArchiveRun& run, std::string_view what,
                    std::uint64_t found, std::uint64_t recorded) {
  // Reads, for example, "run at byte 0: 120 lines, its record says 118".
  return At("run", run.begin) + ": " + std::to_string(found) + " " +
         std::string(what) + ", its record says " + std::to_string(recorded);
}

// Checks one file in a single Walk. The object holds references to the caller's status, log, chain
// and result, which must outlive it, and Walk adds to the counts in the result, so a second Walk
// would count everything twice.
class FileCheck {
 public:
  FileCheck(Syscalls& syscalls, int descriptor, const struct stat& status,
            const ArchivedLog& log, SessionChain& chain,
            ArchiveFileCheck& check)
      : syscalls_(syscalls),
        descriptor_(descriptor),
        status_(status),
        log_(log),
        chain_(chain),
        check_(check),
        record_{log.name, log.board} {}

  // The first fault of the file's members and runs, or "".
  std::string Walk() {
    // The size in check_.compressed must be set before this call; CheckArchiveFile takes it from
    // Fstat.
    const ArchiveWalk walk =
        WalkArchive(syscalls_, descriptor_, check_.compressed, &record_);
    // Held back until the runs have been checked, so that a fault in an earlier run is reported
    // before the broken end of the file.
    const std::string tail_fault = TailFault(walk);
    for (const ArchiveRun& run : walk.runs) {
      // Counted before the run is checked, so the run with the fault is included. A filler adds
      // its members but is no run.
      check_.members += run.members.size();
      if (run.kind != ArchiveRun::Kind::kFiller) ++check_.runs;
      // Only the last run can be one still being written; an incomplete run with another behind it
      // is a fault. The test compares addresses, so the loop must take the runs by reference.
      const bool unfinished = &run == &walk.runs.back() &&
                              run.kind == ArchiveRun::Kind::kRecorded &&
                              !run.Complete();
      // The run that the file's end cut off is said as the cut.
      if (unfinished && !tail_fault.empty()) return tail_fault;
      being_written_ = unfinished && LockedForWriting(syscalls_, status_);
      if (std::string fault = RunFault(run); !fault.empty()) return fault;
    }
    return tail_fault;
  }

 private:
  // Every run is inflated, whatever its kind, which checks the data of its members; only a
  // recorded run has figures to hold the digest against. The owner comes first because it needs no
  // inflating.
  std::string RunFault(const ArchiveRun& run) {
    if (std::string fault = OwnerFault(run); !fault.empty()) return fault;
    RunDigest digest;
    const MemberInflation inflation =
        InflateMembers(syscalls_, descriptor_, run.begin, run.end,
                       [&](std::string_view bytes) {
                         digest.Add(bytes);
                         return true;
                       });
    // Added before the fault is looked at, so the total includes what came out of a run that then
    // proved damaged.
    check_.bytes += inflation.bytes;
    if (std::string fault = InflationFault(inflation); !fault.empty()) {
      return fault;
    }
    if (run.kind == ArchiveRun::Kind::kRecorded) {
      recorded_seen_ = true;
      return RecordedRunFault(run, digest);
    }
    // An older archive's runs recorded nothing: what they follow on from
    // is unknown.
    if (run.kind == ArchiveRun::Kind::kOldFormat) chain_.first_kept_date = 0;
    // A filler leaves the chain as it is, so the recorded run behind it must still follow on from
    // the one before it.
    return "";
  }

  // Members of another log or board, or that record no run behind runs
  // that did: none of them were written by this log's trims.
  std::string OwnerFault(const ArchiveRun& run) {
    if (run.kind == ArchiveRun::Kind::kFiller) return "";
    const bool names_nothing = run.log_name.empty() && !run.board;
    // A run that names a log but no board is refused too, not only one whose names differ.
    if (!names_nothing &&
        (run.log_name != log_.name || !run.board || *run.board != log_.board)) {
      return At("member", run.begin) + " holds the lines of " +
             (run.log_name.empty() ? std::string("no log") : run.log_name) +
             " of " + run.board.value_or("no board");
    }
    // Old-format runs are accepted only ahead of the file's first recorded run; RunFault sets
    // recorded_seen_ once such a run has inflated without fault.
    if (run.kind == ArchiveRun::Kind::kOldFormat && recorded_seen_) {
      return At("member", run.begin) +
             " records no run, behind members that do (another program's)";
    }
    return "";
  }

  // Compares the plain figures before the SHA-256, so that a message names the figure that is off;
  // the hash then catches content that changed while its counts stayed the same.
  std::string RecordedRunFault(const ArchiveRun& run, RunDigest& digest) {
    // The members already present have been inflated by now, so damage in them is still a fault.
    // What the run will leave in the log is not known yet, so the chain goes back to unknown.
    if (being_written_) {
      check_.note = At("a run", run.begin) + " is being written";
      chain_.first_kept_date = 0;
      return "";
    }
    if (!run.Complete() || !run.totals) {
      return At("run", run.begin) + ": its members are not all there";
    }
    const RunTotals& totals = *run.totals;
    if (digest.bytes() != totals.bytes) {
      return Differs(run, "bytes", digest.bytes(), totals.bytes);
    }
    if (digest.lines() != totals.lines) {
      return Differs(run, "lines", digest.lines(), totals.lines);
    }
    if (run.members.size() != totals.members) {
      return Differs(run, "members", run.members.size(), totals.members);
    }
    // The length the run takes up in the file: from byte 100 to byte 350 it is 250.
    if (run.end - run.begin != totals.compressed) {
      return Differs(run, "compressed bytes", run.end - run.begin,
                     totals.compressed);
    }
    if (digest.Finish() != totals.sha256) {
      return At("run", run.begin) + ": its SHA-256 is not the one recorded";
    }
    if (std::string fault = DatesFault(run, totals); !fault.empty()) {
      return fault;
    }
    // Moved on only after DatesFault has compared against the old value. A run with a fault
    // returns earlier and leaves the chain alone, so the next file is still compared with the last
    // run that passed.
    chain_.first_kept_date = totals.first_kept_date;
    NoteDates(totals);
    return "";
  }

  // A run archives from the session that the run before it left the log
  // beginning with: an earlier date archived it twice, a later one lost
  // the sessions between.
  std::string DatesFault(const ArchiveRun& run, const RunTotals& totals) {
    // Dates are YYYYMMDD numbers, so comparing them as integers puts them in calendar order. With
    // 20260301 expected, a first session of 20260228 is an overlap and one of 20260303 a gap. A 0
    // on either side is unknown and matches anything.
    const std::uint32_t expected = chain_.first_kept_date;
    if (expected == 0 || totals.first_date == 0 ||
        totals.first_date == expected) {
      return "";
    }
    return At("run", run.begin) + ": its first session " +
           DateOfRecord(totals.first_date) +
           (totals.first_date < expected ? " is before " : " is after ") +
           DateOfRecord(expected) + ", where the run before left the log (" +
           (totals.first_date < expected ? "overlap" : "gap") + ")";
  }

  // A first date of 0 must be kept out, or it would win as the smallest; a last date of 0 is never
  // greater and needs no test.
  void NoteDates(const RunTotals& totals) {
    if (totals.first_date != 0 &&
        (check_.first_date == 0 || totals.first_date < check_.first_date)) {
      check_.first_date = totals.first_date;
    }
    if (totals.last_date > check_.last_date) {
      check_.last_date = totals.last_date;
    }
  }

  Syscalls& syscalls_;
  const int descriptor_;
  const struct stat& status_;
  const ArchivedLog& log_;
  SessionChain& chain_;
  ArchiveFileCheck& check_;
  const GzipRecord record_;
  bool recorded_seen_ = false;
  // Set anew by Walk for each run, before RunFault reads it.
  bool being_written_ = false;
};

// Why the open file cannot be the log's archive by what it is, or "".
std::string FileFault(Syscalls& syscalls, int descriptor,
                      const struct stat& status, const ArchivedLog& log) {
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  if (status.st_nlink != 1) {
    return std::to_string(status.st_nlink) + " names, not one";
  }
  if (auto refused = NotTheLogsOwn(syscalls, descriptor, status, log.descriptor,
                                   log.status)) {
    return *refused;
  }
  return "";
}

}  // namespace

ArchiveFileCheck CheckArchiveFile(Syscalls& syscalls, int directory,
                                  const std::string& name,
                                  const ArchivedLog& log, SessionChain& chain) {
  ArchiveFileCheck check;
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, which gets its own wording below. O_NONBLOCK
  // keeps the open from waiting on a FIFO without a writer, so that FileFault can refuse it by its
  // type.
  const int descriptor =
      syscalls.Openat(directory, name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (descriptor < 0) {
    check.fault = errno == ELOOP ? "a symbolic link" : FailureReason(errno);
    return check;
  }
  struct stat status;
  if (syscalls.Fstat(descriptor, &status) != 0) {
    // The reason is taken before Close, which may change errno.
    check.fault = FailureReason(errno);
    syscalls.Close(descriptor);
    return check;
  }
  check.fault = FileFault(syscalls, descriptor, status, log);
  // A regular file is walked even when FileFault refused it, so its counts are filled in and the
  // chain moves on. The earlier fault is the one kept.
  if (S_ISREG(status.st_mode)) {
    check.compressed = static_cast<std::uint64_t>(status.st_size);
    std::string fault =
        FileCheck(syscalls, descriptor, status, log, chain, check).Walk();
    if (check.fault.empty()) check.fault = std::move(fault);
  }
  syscalls.Close(descriptor);
  return check;
}

std::optional<std::string> CheckLogArchives(
    Syscalls& syscalls, const ArchivedLog& log,
    const std::string& archive_directory,
    const std::function<void(const std::string& path,
                             const ArchiveFileCheck& check)>& checked) {
  // Lives until the function returns, so the directory and the files are opened and read, and
  // `checked` is called, while it is held.
  const OwnersRights rights(syscalls, log.status);
  int directory = -1;
  if (const auto failure = CheckArchiveDirectory(
          syscalls, archive_directory, log.status.st_uid, &directory)) {
    return failure->reason;
  }
  const std::optional<std::vector<std::string>> names =
      DirectoryNames(syscalls, directory);
  if (!names) {
    // Saved because Close may overwrite errno.
    const int error = errno;
    syscalls.Close(directory);
    return archive_directory + ": " + FailureReason(error);
  }
  // Starts as unknown, so the first recorded run of the oldest file is not compared with any
  // earlier date.
  SessionChain chain;
  for (const ArchiveFile& file : ArchiveFilesAmong(log.name, *names)) {
    checked(ArchivePath(archive_directory, file.name),
            CheckArchiveFile(syscalls, directory, file.name, log, chain));
  }
  // Closed only after the loop, since each file is opened relative to this descriptor.
  syscalls.Close(directory);
  // Faults in the files reach the caller only through `checked`. With no matching file it is not
  // called, and the result is the same.
  return std::nullopt;
}

}  // namespace kestro
