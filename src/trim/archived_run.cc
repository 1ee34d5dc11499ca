#include "trim/archived_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "files/archive_rights.h"
#include "files/failure_reason.h"
#include "files/file_checks.h"
#include "files/sha256.h"
#include "trim/archive_files.h"
#include "trim/internal/archive_failure.h"
#include "trim/internal/owners_rights.h"
#include "trim/stop_messages.h"

namespace kestro {
namespace {

// How much of the run's first bytes are kept, to tell at a glance whether
// the log already begins with them, and how much of the log is read at
// once to make sure.
constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr std::size_t kHashReadBytes = 1024 * 1024;

std::string Offset(std::uint64_t offset) {
  return " at byte " + std::to_string(offset);
}

}  // namespace

ArchivedRun::ArchivedRun(FileLayer& files, Syscalls& syscalls,
                         const TextFile& old_log, std::string directory,
                         std::string board, int year, int month)
    : files_(files),
      syscalls_(syscalls),
      old_log_(old_log),
      directory_(directory.empty() ? "." : std::move(directory)),
      record_{std::string(old_log.name()), std::move(board)},
      year_(year),
      month_(month) {}

ArchivedRun::~ArchivedRun() {
  CloseFile();
  if (directory_descriptor_ >= 0) syscalls_.Close(directory_descriptor_);
}

void ArchivedRun::CloseFile() {
  if (descriptor_ >= 0) syscalls_.Close(descriptor_);
  descriptor_ = -1;
}

ArchiveFailure ArchivedRun::Refused(std::string why) const {
  return ArchiveFailure{path_ + ": " + why, StopStep::kRestoringArchive};
}

ArchiveFailure ArchivedRun::NotOwn(std::string why) const {
  return ArchiveFailure{path_ + ": " + why, StopStep::kArchiveNotOwn};
}

std::optional<ArchiveFailure> ArchivedRun::Find(Use use) {
  auto failure = FindIn(use);
  if (failure) CloseFile();
  return failure;
}

std::optional<ArchiveFailure> ArchivedRun::FindIn(Use use) {
  if (!files_.StatusOf(old_log_, log_)) {
    return SystemFailure(old_log_.name(), errno);
  }
  {
    const OwnersRights rights(syscalls_, log_);
    if (auto failure = CheckArchiveDirectory(syscalls_, directory_, log_.st_uid,
                                             &directory_descriptor_)) {
      return failure;
    }
  }
  const std::optional<std::vector<std::string>> names =
      DirectoryNames(syscalls_, directory_descriptor_);
  if (!names) return SystemFailure(directory_, errno);
  months_ = ArchiveFilesAmong(old_log_.name(), *names);
  // A file that holds no run (emptied by an undo that a crash stopped
  // before it removed the file) is passed over for the month before.
  while (true) {
    if (auto failure = OpenNewest(use)) return failure;
    if (use == Use::kRestore &&
        syscalls_.Flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        return ArchiveFailure{path_ + ": another run is writing to it",
                              StopStep::kRestoringArchive};
      }
      return SystemFailure(path_, errno);
    }
    if (auto failure = CheckFile()) return failure;
    const ArchiveWalk walk =
        WalkArchive(syscalls_, descriptor_, size_, &record_);
    if (walk.failure.failed()) {
      return ArchiveFailure{path_ + ": " + FailureReason(walk.failure),
                            StopStep::kRestoringArchive};
    }
    if (auto failure = PickRun(walk)) return failure;
    if (!run_.members.empty()) return CheckRun();
    CloseFile();
  }
}

std::optional<ArchiveFailure> ArchivedRun::OpenNewest(Use use) {
  const int flags = (use == Use::kRestore ? O_RDWR : O_RDONLY) | O_NOFOLLOW |
                    O_NONBLOCK | O_CLOEXEC;
  const OwnersRights rights(syscalls_, log_);
  while (!months_.empty()) {
    file_name_ = months_.back().name;
    months_.pop_back();
    path_ = ArchivePath(directory_, file_name_);
    descriptor_ =
        syscalls_.Openat(directory_descriptor_, file_name_.c_str(), flags, 0);
    if (descriptor_ >= 0) return std::nullopt;
    if (errno == ELOOP) {
      return ArchiveFailure{path_ + " is a symbolic link",
                            StopStep::kRestoringArchive};
    }
    // Gone since the listing: as if it had not been listed.
    if (errno != ENOENT) return SystemFailure(path_, errno);
  }
  path_ =
      ArchivePath(directory_, ArchiveFileName(old_log_.name(), year_, month_));
  return ArchiveFailure{
      "no archived run of " + old_log_.name() + " in " + directory_,
      StopStep::kRestoringArchive};
}

// Only a file of the log's owner that grants no more than the log may put
// lines into it; and it is checked as a file to be written, as the undo
// cuts it back (its dry run says the same): a second name would be cut
// too.
std::optional<ArchiveFailure> ArchivedRun::CheckFile() {
  struct stat status;
  if (const FileFailure failure =
          CheckOpenedFile(syscalls_, descriptor_, true, status);
      failure.failed()) {
    if (failure.finding == FileFinding::kNotRegular) {
      return Refused("not a regular file");
    }
    return Refused(FailureReason(failure));
  }
  if (const auto refused =
          NotTheLogsOwn(syscalls_, descriptor_, status,
                        old_log_.watched().read_descriptor, log_)) {
    return NotOwn(*refused);
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  return std::nullopt;
}

// The file's last run that holds anything; behind it only what a stopped
// run leaves. Nothing picked when the file holds no run at all.
std::optional<ArchiveFailure> ArchivedRun::PickRun(const ArchiveWalk& walk) {
  run_ = ArchiveRun{};
  if (!walk.tail.other_record.empty()) {
    return NotOwn("it holds the lines of " + walk.tail.other_record);
  }
  if (walk.tail.kind == GzipTail::Kind::kForeign) {
    return Refused("bytes that are no gzip member follow" +
                   Offset(walk.tail.whole_end));
  }
  auto last = walk.runs.rbegin();
  while (last != walk.runs.rend() && last->kind == ArchiveRun::Kind::kFiller) {
    ++last;
  }
  if (last == walk.runs.rend()) return std::nullopt;
  run_ = *last;
  // Cutting the file back to a recorded run behind which another program
  // appended would take that program's members with it.
  for (auto earlier = last; earlier != walk.runs.rend(); ++earlier) {
    if (run_.kind == ArchiveRun::Kind::kOldFormat &&
        earlier->kind == ArchiveRun::Kind::kRecorded) {
      return Refused("members of another program follow the run" +
                     Offset(earlier->end));
    }
  }
  if (run_.kind == ArchiveRun::Kind::kOldFormat) {
    return Refused("its last run" + Offset(run_.begin) +
                   " was archived before runs were recorded; it cannot be "
                   "put back");
  }
  if (run_.log_name != record_.log_name || run_.board != record_.board) {
    return NotOwn("its last run" + Offset(run_.begin) + " is not of " +
                  record_.log_name + " of " + record_.board);
  }
  if (!run_.totals || !run_.Complete()) {
    return Refused("its last run" + Offset(run_.begin) +
                   " lacks members; it cannot be put back whole");
  }
  return std::nullopt;
}

std::optional<ArchiveFailure> ArchivedRun::Inflate(
    const std::function<bool(std::string_view bytes)>& take) {
  const MemberInflation inflated =
      InflateMembers(syscalls_, descriptor_, run_.begin, run_.end, take);
  switch (inflated.kind) {
    case MemberInflation::Kind::kWhole:
    case MemberInflation::Kind::kStopped:
      return std::nullopt;
    case MemberInflation::Kind::kDamaged:
      if (inflated.failure.failed()) {
        return Refused(FailureReason(inflated.failure) +
                       Offset(inflated.offset));
      }
      return Refused("the member" + Offset(inflated.offset) +
                     " is damaged (its check fails)");
    case MemberInflation::Kind::kCutShort:
      return Refused("the member" + Offset(inflated.offset) + " is cut short");
    case MemberInflation::Kind::kNotAMember:
      return Refused("no gzip member" + Offset(inflated.offset));
  }
  return std::nullopt;
}

// Every byte read through before any is written: what does not match the
// totals that the run recorded would not give the log back as it was.
std::optional<ArchiveFailure> ArchivedRun::CheckRun() {
  RunDigest digest;
  head_.clear();
  if (auto failure = Inflate([&](std::string_view piece) {
        digest.Add(piece);
        if (head_.size() < kHeadBytes) {
          head_.append(piece.substr(0, kHeadBytes - head_.size()));
        }
        return true;
      })) {
    return failure;
  }
  const RunTotals& totals = *run_.totals;
  const std::string run = "the run" + Offset(run_.begin);
  if (digest.bytes() != totals.bytes) {
    return Refused(run + " gives " + std::to_string(digest.bytes()) +
                   " bytes, not the " + std::to_string(totals.bytes) +
                   " it recorded");
  }
  if (digest.lines() != totals.lines) {
    return Refused(run + " gives " + std::to_string(digest.lines()) +
                   " lines, not the " + std::to_string(totals.lines) +
                   " it recorded");
  }
  if (digest.Finish() != totals.sha256) {
    return Refused(run + " does not match the SHA-256 it recorded");
  }
  return std::nullopt;
}

std::string ArchivedRun::HeaderText() const {
  std::string text;
  for (const std::string& line : run_.totals->header_lines) {
    if (!line.empty()) text.append(line).append("\r\n");
  }
  return text;
}

// The log begins with the header lines and every byte of the run only
// where an undo of this run has put them there: a trim's log begins with
// its own header and the first session it kept, which the run's bytes
// end before. The first bytes are compared before all are hashed.
bool ArchivedRun::IsBackIn(const TextFile& log) {
  const std::string header = HeaderText();
  const std::size_t head_size = header.size() + head_.size();
  std::string bytes(head_size, '\0');
  if (files_.ReadAt(log, 0, bytes.data(), head_size) !=
          static_cast<ssize_t>(head_size) ||
      bytes != header + head_) {
    return false;
  }
  Sha256 hash;
  std::vector<char> buffer(kHashReadBytes);
  std::uint64_t at = header.size();
  const std::uint64_t end = at + run_.totals->bytes;
  while (at < end) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(end - at, buffer.size()));
    const ssize_t got = files_.ReadAt(log, at, buffer.data(), want);
    if (got <= 0) return false;
    hash.Update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    at += static_cast<std::uint64_t>(got);
  }
  return hash.Finish() == run_.totals->sha256;
}

std::optional<ArchiveFailure> ArchivedRun::CutBack() {
  struct stat status;
  if (syscalls_.Fstat(descriptor_, &status) != 0) {
    return SystemFailure(path_, errno);
  }
  if (static_cast<std::uint64_t>(status.st_size) != size_) {
    return ArchiveFailure{path_ + ": it changed while the run was put back",
                          StopStep::kCuttingArchive};
  }
  if (syscalls_.Ftruncate(descriptor_, static_cast<off_t>(run_.begin)) != 0 ||
      syscalls_.Fsync(descriptor_) != 0) {
    ArchiveFailure failure = SystemFailure(path_, errno);
    failure.stop = StopStep::kCuttingArchive;
    return failure;
  }
  if (run_.begin > 0) return std::nullopt;
  // Emptied: it goes, while its name still holds it.
  struct stat named;
  if (syscalls_.Fstatat(directory_descriptor_, file_name_.c_str(), &named,
                        AT_SYMLINK_NOFOLLOW) == 0 &&
      SameInode(status, named) &&
      (syscalls_.Unlinkat(directory_descriptor_, file_name_.c_str(), 0) != 0 ||
       syscalls_.Fsync(directory_descriptor_) != 0)) {
    ArchiveFailure failure = SystemFailure(path_, errno);
    failure.stop = StopStep::kCuttingArchive;
    return failure;
  }
  return std::nullopt;
}

}  // namespace kestro
