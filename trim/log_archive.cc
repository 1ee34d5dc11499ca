#include "trim/log_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "files/archive_rights.h"
#include "files/failure_reason.h"
#include "files/file_checks.h"
#include "files/gzip_tail.h"
#include "files/ownership.h"
#include "files/trusted_directory.h"
#include "files/user_names.h"
#include "trim/log_lines.h"

namespace kestro {
namespace {

// zlib's level: within a few percent of gzip -6's size on activity logs.
constexpr int kArchiveLevel = 6;
// Compressing threads beside the pass, at most.
constexpr unsigned kMostWorkers = 3;
// How much of the old log is read back at once.
constexpr std::size_t kReadBack = 1024 * 1024;

// Leaves one core to the pass itself: 8 cores give 3 workers, 2 give 1. A single core, or a count
// the library cannot tell and reports as 0, gives none.
int Workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::min(kMostWorkers, cores > 1 ? cores - 1 : 0));
}

ArchiveFailure SystemFailure(std::string_view what, int error) {
  std::string reason(what);
  reason.append(": ").append(FailureReason(error));
  return ArchiveFailure{reason};
}

// Bytes of the old log at `offset`, as many as it holds of `size`.
std::string BytesAt(FileLayer& files, const TextFile& log, std::uint64_t offset,
                    std::size_t size) {
  std::string bytes(size, '\0');
  const ssize_t got = files.ReadAt(log, offset, bytes.data(), size);
  // A failed or short read gives a shorter string, so the comparisons in BoardLinesStart find no
  // match instead of reporting an error.
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// As root, the file calls in its life have the rights of the log's owner,
// so that no link or directory of another user makes the run create or
// write a file where the owner could not.
class OwnersRights {
 public:
  OwnersRights(Syscalls& syscalls, const struct stat& log)
      : syscalls_(syscalls), acting_(::geteuid() == 0 && log.st_uid != 0) {
    if (acting_) syscalls_.SetFileUser(log.st_uid, log.st_gid);
  }
  ~OwnersRights() {
    if (acting_) syscalls_.SetFileUser(0, ::getegid());
  }
  OwnersRights(const OwnersRights&) = delete;
  OwnersRights& operator=(const OwnersRights&) = delete;

 private:
  Syscalls& syscalls_;
  const bool acting_;
};

}  // namespace

std::string ArchiveFileName(std::string_view log_file_name, int year,
                            int month) {
  char date[32];
  std::snprintf(date, sizeof date, "-%04d-%02d.gz", year, month);
  return std::string(log_file_name) + date;
}

std::string ArchivePath(std::string_view directory,
                        std::string_view file_name) {
  if (directory.empty() || directory == ".") return std::string(file_name);
  std::string path(directory);
  if (path.back() != '/') path += '/';
  return path.append(file_name);
}

std::optional<ArchiveFailure> CheckArchiveDirectory(
    Syscalls& syscalls, const std::string& directory, uid_t owner,
    int* descriptor) {
  const TrustedDirectory opened =
      OpenTrustedDirectory(syscalls, directory, owner);
  if (!opened.link.empty()) {
    return ArchiveFailure{directory + ": the link " + opened.link +
                          " belongs to " + UserName(opened.link_owner) +
                          ", who does not own the log"};
  }
  if (opened.error == ENOTDIR) {
    return ArchiveFailure{directory + ": not a directory"};
  }
  if (opened.error != 0) return SystemFailure(directory, opened.error);
  if (descriptor != nullptr) {
    *descriptor = opened.descriptor;
  } else {
    syscalls.Close(opened.descriptor);
  }
  return std::nullopt;
}

std::uint64_t BoardLinesStart(FileLayer& files, const TextFile& old_log) {
  std::uint64_t first_end = files.LineEnd(old_log);
  const std::string header = HeaderLine("");
  // Only the text before the version is compared, so a header written under another version or
  // date is recognised too.
  const std::string_view prefix =
      std::string_view(header).substr(0, header.find(kVersionText));
  // A first line shorter than the prefix cannot be the header. The test also keeps first_end - 1
  // below from wrapping round at 0.
  if (first_end < prefix.size() ||
      BytesAt(files, old_log, 0, prefix.size()) != prefix) {
    return 0;
  }
  // A line feed that the reader has not yet taken is the header's.
  if (BytesAt(files, old_log, first_end - 1, 2) == "\r\n") ++first_end;
  const std::string rule = HeaderRule() + "\r\n";
  // The rule is skipped only directly behind the header: with first_end at 60, its 79 hyphens and
  // line end put the start at 141. Without it, only the header is left out.
  if (BytesAt(files, old_log, first_end, rule.size()) == rule) {
    return first_end + rule.size();
  }
  return first_end;
}

// With start_ at 100, the range 0 to 60 gives nothing, and 60 to 250 becomes 100 to 250 and clears
// start_. The clipping has to come before the clearing, or the header's bytes would be taken.
void BoardLinesSink::Dropped(std::uint64_t begin, std::uint64_t end) {
  begin = std::max(begin, start_);
  if (end >= start_) start_ = 0;
  if (begin < end) Take(begin, end);
}

LogArchive::LogArchive(FileLayer& files, Syscalls& syscalls,
                       const TextFile& old_log, std::string directory,
                       std::string file_name, std::string board)
    : files_(files),
      syscalls_(syscalls),
      old_log_(old_log),
      directory_(directory.empty() ? "." : std::move(directory)),
      file_name_(std::move(file_name)),
      path_(ArchivePath(directory_, file_name_)),
      record_{std::string(old_log.name()), std::move(board)} {}

LogArchive::~LogArchive() {
  members_.reset();
  if (descriptor_ >= 0) syscalls_.Close(descriptor_);
  if (directory_descriptor_ >= 0) syscalls_.Close(directory_descriptor_);
}

std::optional<ArchiveFailure> LogArchive::Open(
    const std::function<void(const ArchiveRestore&)>& opened) {
  auto failure = OpenChecked(opened);
  // A file refused is left exactly as it was found; one made for this run
  // goes again.
  if (failure && descriptor_ >= 0) {
    RemoveIfNew();
    syscalls_.Close(descriptor_);
    descriptor_ = -1;
  }
  return failure;
}

std::optional<ArchiveFailure> LogArchive::OpenChecked(
    const std::function<void(const ArchiveRestore&)>& opened) {
  if (!files_.StatusOf(old_log_, log_)) {
    return SystemFailure(old_log_.name(), errno);
  }
  // The lines of a log with a second name could reach an archive that its
  // owner never chose; only the owner's own run decides that.
  if (log_.st_nlink > 1 && ::geteuid() != log_.st_uid) {
    return ArchiveFailure{
        std::string(old_log_.name()) + ": " + std::to_string(log_.st_nlink) +
            " names; only a run as " + UserName(log_.st_uid) + " archives it",
        StopStep::kLogHasAnotherName};
  }
  {
    const OwnersRights rights(syscalls_, log_);
    if (auto failure = CheckArchiveDirectory(syscalls_, directory_, log_.st_uid,
                                             &directory_descriptor_)) {
      return failure;
    }
    if (auto failure = OpenFile(opened)) return failure;
  }
  if (syscalls_.Flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return ArchiveFailure{path_ + ": another run is writing to it"};
    }
    return SystemFailure(path_, errno);
  }
  GzipTail tail;
  if (auto failure = CheckTail(tail)) return failure;
  if (created_ && opened) opened(Restore());
  if (auto failure = DropInterruptedAppend(tail)) return failure;
  if (created_) {
    if (auto failure = GiveLogOwnership()) return failure;
  }
  scratch_ = std::make_unique_for_overwrite<char[]>(kReadBack);
  members_ = std::make_unique<GzipMembers>(
      syscalls_, descriptor_, kArchiveLevel, Workers(), &record_, &own_);
  return std::nullopt;
}

ArchiveRestore LogArchive::Restore() const {
  return ArchiveRestore{descriptor_, directory_descriptor_, file_name_,
                        created_,    &own_.cut_to(),        &own_.end()};
}

// What the archive holds: whole members of this log alone, perhaps with
// what an interrupted append left behind them. An empty one, or one with
// nothing but a cut-off member, that root or the log's owner made is what
// a run stopped between making it and its first member left: it is taken
// over as new.
std::optional<ArchiveFailure> LogArchive::CheckTail(GzipTail& tail) {
  struct stat status;
  if (syscalls_.Fstat(descriptor_, &status) != 0) {
    return SystemFailure(path_, errno);
  }
  size_before_ = static_cast<std::uint64_t>(status.st_size);
  if (size_before_ > 0) {
    FileFailure failure;
    tail = ExamineGzipTail(syscalls_, descriptor_, size_before_, failure,
                           &record_);
    if (failure.failed()) return Failed(failure);
  }
  if (created_) return std::nullopt;
  const bool holds_nothing =
      size_before_ == 0 ||
      (tail.kind == GzipTail::Kind::kCutShort && tail.whole_end == 0);
  if (holds_nothing && (status.st_uid == 0 || status.st_uid == log_.st_uid)) {
    created_ = true;
    return std::nullopt;
  }
  if (const auto refused =
          NotTheLogsOwn(syscalls_, descriptor_, status,
                        old_log_.watched().read_descriptor, log_)) {
    return ArchiveFailure{path_ + ": " + *refused, StopStep::kArchiveNotOwn};
  }
  if (!tail.other_record.empty()) {
    return ArchiveFailure{
        path_ + ": it holds the lines of " + tail.other_record,
        StopStep::kArchiveNotOwn};
  }
  return std::nullopt;
}

// A member that a killed run or a power cut left cut short at the end
// would hide from zcat every member appended behind it: it goes, and with
// it nothing the log does not still hold (the log is replaced only once the
// archive is durable). Bytes that are no gzip member at all are another
// program's, and refuse the archive.
std::optional<ArchiveFailure> LogArchive::DropInterruptedAppend(
    const GzipTail& tail) {
  if (size_before_ == 0) return std::nullopt;
  switch (tail.kind) {
    case GzipTail::Kind::kWhole:
      return std::nullopt;
    case GzipTail::Kind::kForeign:
      return ArchiveFailure{path_ + ": bytes that are no gzip member follow " +
                            std::to_string(tail.whole_end)};
    case GzipTail::Kind::kCutShort:
      break;
  }
  if (syscalls_.Ftruncate(descriptor_, static_cast<off_t>(tail.whole_end)) !=
      0) {
    return SystemFailure(path_, errno);
  }
  size_before_ = tail.whole_end;
  return std::nullopt;
}

int LogArchive::OpenByName(int flags) {
  return syscalls_.Openat(directory_descriptor_, file_name_.c_str(), flags,
                          S_IRUSR | S_IWUSR);
}

// An existing archive is appended to; a missing one is made. Signals wait
// until `opened` knows what an interrupt must undo.
std::optional<ArchiveFailure> LogArchive::OpenFile(
    const std::function<void(const ArchiveRestore&)>& opened) {
  // Read too, to find where its last whole member ends; appending, so that
  // another program's appends are never written over.
  constexpr int kFlags =
      O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  {
    const SignalHold hold(syscalls_);
    descriptor_ = OpenByName(kFlags);
    if (descriptor_ < 0 && errno == EACCES && RemoveRootsLeftover()) {
      errno = ENOENT;
    }
    if (descriptor_ < 0 && errno == ENOENT) {
      descriptor_ = OpenByName(kFlags | O_CREAT | O_EXCL);
      created_ = descriptor_ >= 0;
    }
    if (descriptor_ >= 0 && opened) opened(Restore());
  }
  if (descriptor_ < 0) {
    if (errno == ELOOP) return ArchiveFailure{path_ + " is a symbolic link"};
    return SystemFailure(path_, errno);
  }
  struct stat status;
  if (const FileFailure failure =
          CheckOpenedFile(syscalls_, descriptor_, true, status);
      failure.failed()) {
    created_ = false;
    return Failed(failure);
  }
  return std::nullopt;
}

// With the log's owner's rights, a run cannot open the empty archive that
// a root run stopped before giving it away; being empty, it may go.
bool LogArchive::RemoveRootsLeftover() {
  struct stat status;
  const bool leftover =
      log_.st_uid != 0 &&
      syscalls_.Fstatat(directory_descriptor_, file_name_.c_str(), &status,
                        AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(status.st_mode) && status.st_size == 0 && status.st_nlink == 1 &&
      status.st_uid == 0;
  if (leftover &&
      syscalls_.Unlinkat(directory_descriptor_, file_name_.c_str(), 0) == 0) {
    return true;
  }
  errno = EACCES;
  return false;
}

std::optional<ArchiveFailure> LogArchive::Failed(const FileFailure& failure) {
  switch (failure.finding) {
    case FileFinding::kNotRegular:
      return ArchiveFailure{path_ + ": not a regular file"};
    case FileFinding::kReadOnly:
      return ArchiveFailure{path_ + ": read-only"};
    default:
      return ArchiveFailure{path_ + ": " + FailureReason(failure)};
  }
}

std::optional<ArchiveFailure> LogArchive::GiveLogOwnership() {
  if (auto refused = GiveOwnerAndMode(syscalls_, log_, descriptor_)) {
    return ArchiveFailure{path_ + ": " + refused->reason};
  }
  return std::nullopt;
}

// Works in pieces of at most kReadBack and advances by what was really read, so a short read is
// simply continued. After a failure, later ranges are ignored without a word; MakeDurable reports
// it.
void LogArchive::Take(std::uint64_t begin, std::uint64_t end) {
  while (begin < end && !failure_.failed() && members_) {
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(end - begin, kReadBack));
    const ssize_t got = files_.ReadAt(old_log_, begin, scratch_.get(), size);
    if (got <= 0) {
      // Fewer bytes than were read a moment ago: the log was cut.
      failure_ = FileFailure::System(got < 0 && errno != 0 ? errno : EIO);
      return;
    }
    members_->Add(
        std::string_view(scratch_.get(), static_cast<std::size_t>(got)),
        failure_);
    begin += static_cast<std::uint64_t>(got);
    bytes_in_ += static_cast<std::uint64_t>(got);
  }
}

std::optional<ArchiveFailure> LogArchive::MakeDurable() {
  if (!members_) return ArchiveFailure{path_ + ": not open"};
  members_->Flush(failure_);
  if (failure_.failed())
    return ArchiveFailure{path_ + ": " + FailureReason(failure_)};
  const long long end = own_.end().load();
  if (end >= 0 && static_cast<std::uint64_t>(end) != durable_end_) {
    if (syscalls_.Fsync(descriptor_) != 0) {
      failure_ = FileFailure::System(errno);
      return SystemFailure(path_, errno);
    }
    if (auto failure = SyncDirectory()) return failure;
    durable_end_ = static_cast<std::uint64_t>(end);
  }
  return std::nullopt;
}

std::optional<ArchiveFailure> LogArchive::SyncDirectory() {
  if (!created_ || directory_synced_) return std::nullopt;
  if (syscalls_.Fsync(directory_descriptor_) != 0) {
    failure_ = FileFailure::System(errno);
    return SystemFailure(directory_, errno);
  }
  directory_synced_ = true;
  return std::nullopt;
}

void LogArchive::CutBack() {
  if (descriptor_ < 0) return;
  // What is still being compressed is not wanted any more.
  members_.reset();
  TakeOutOwnBytesFrom(replaced_ ? durable_end_ : 0);
  own_.Forget();
  RemoveIfNew();
  syscalls_.Close(descriptor_);
  descriptor_ = -1;
}

// This run's members from `from` on leave the file; another program's
// bytes stay. At the end they are cut off; where another program appended
// behind them, they are written over in place with members that hold
// nothing, since moving the other's bytes could lose them to a crash.
void LogArchive::TakeOutOwnBytesFrom(std::uint64_t from) {
  std::vector<OwnBytes::Run> runs;
  for (const OwnBytes::Run& run : own_.runs()) {
    if (run.end > from) runs.push_back({std::max(run.begin, from), run.end});
  }
  struct stat status;
  if (runs.empty() || syscalls_.Fstat(descriptor_, &status) != 0) return;
  if (runs.size() == 1 &&
      static_cast<std::uint64_t>(status.st_size) == runs[0].end) {
    if (syscalls_.Ftruncate(descriptor_, static_cast<off_t>(runs[0].begin)) ==
        0) {
      syscalls_.Fsync(descriptor_);
    }
    return;
  }
  const int flags = syscalls_.Fcntl(descriptor_, F_GETFL, 0);
  if (flags < 0 ||
      syscalls_.Fcntl(descriptor_, F_SETFL, flags & ~O_APPEND) != 0) {
    return;
  }
  for (const OwnBytes::Run& run : runs) {
    if (run.end - run.begin < kSmallestEmptyMembers) continue;
    const std::string nothing =
        EmptyMembers(static_cast<std::size_t>(run.end - run.begin));
    if (syscalls_.Lseek(descriptor_, static_cast<off_t>(run.begin), SEEK_SET) <
        0) {
      continue;
    }
    std::size_t done = 0;
    while (done < nothing.size()) {
      const ssize_t written = syscalls_.Write(
          descriptor_, nothing.data() + done, nothing.size() - done);
      if (written <= 0) break;
      done += static_cast<std::size_t>(written);
    }
  }
  syscalls_.Fcntl(descriptor_, F_SETFL, flags);
  syscalls_.Fsync(descriptor_);
}

void LogArchive::Close() {
  if (descriptor_ < 0) return;
  members_.reset();
  own_.Forget();
  RemoveIfNew();
  syscalls_.Close(descriptor_);
  descriptor_ = -1;
}

// Removes an archive of this run that holds nothing, while its name still
// holds it.
void LogArchive::RemoveIfNew() {
  if (!created_) return;
  struct stat open_file;
  struct stat named;
  if (syscalls_.Fstat(descriptor_, &open_file) == 0 && open_file.st_size == 0 &&
      syscalls_.Fstatat(directory_descriptor_, file_name_.c_str(), &named,
                        AT_SYMLINK_NOFOLLOW) == 0 &&
      open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino) {
    syscalls_.Unlinkat(directory_descriptor_, file_name_.c_str(), 0);
  }
  created_ = false;
}

}  // namespace kestro
