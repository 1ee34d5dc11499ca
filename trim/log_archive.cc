/*
 * Reads the byte ranges a trim drops back from the old log, appends them compressed to an archive
 * file, and can take that back. Open has to succeed first; Dropped then clips each range and hands
 * it to Take, which feeds members_, and MakeDurable flushes and syncs what was fed. A failed read
 * or write stays in failure_, which stops further taking and comes out at the next MakeDurable.
 * CutBack and Close both end the run, the first by shortening the file and the second by keeping
 * it.
 */
#include "trim/log_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "files/failure_reason.h"
#include "files/file_checks.h"
#include "files/gzip_tail.h"
#include "files/ownership.h"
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
    Syscalls& syscalls, const std::string& directory) {
  struct stat status;
  if (syscalls.Stat(directory.c_str(), &status) != 0) {
    return SystemFailure(directory, errno);
  }
  if (!S_ISDIR(status.st_mode)) {
    return ArchiveFailure{directory + ": not a directory"};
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

// path_ is built from directory_, which therefore has to stay declared before it. An empty
// directory is kept as "." so that it can be checked, and opened for its sync.
LogArchive::LogArchive(FileLayer& files, Syscalls& syscalls,
                       const TextFile& old_log, std::string directory,
                       std::string file_name)
    : files_(files),
      syscalls_(syscalls),
      old_log_(old_log),
      directory_(directory.empty() ? "." : std::move(directory)),
      path_(ArchivePath(directory_, file_name)) {}

LogArchive::~LogArchive() {
  // The members were given the descriptor, so they go before it is closed.
  members_.reset();
  if (descriptor_ >= 0) syscalls_.Close(descriptor_);
}

std::optional<ArchiveFailure> LogArchive::Open() {
  auto failure = OpenChecked();
  // A file refused is left exactly as it was found.
  if (failure && descriptor_ >= 0) {
    syscalls_.Close(descriptor_);
    // With -1 here, a CutBack after a failed Open returns at once.
    descriptor_ = -1;
  }
  return failure;
}

std::optional<ArchiveFailure> LogArchive::OpenChecked() {
  if (auto failure = CheckArchiveDirectory(syscalls_, directory_)) {
    return failure;
  }
  if (auto failure = OpenFile()) return failure;
  // The lock comes before the size is read: another run could still be appending until it is held.
  // LOCK_NB refuses at once rather than waiting for that run to end.
  if (syscalls_.Flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return ArchiveFailure{path_ + ": another run is writing to it"};
    }
    return SystemFailure(path_, errno);
  }
  struct stat status;
  if (syscalls_.Fstat(descriptor_, &status) != 0) {
    return SystemFailure(path_, errno);
  }
  size_before_ = durable_size_ = static_cast<std::uint64_t>(status.st_size);
  if (auto failure = DropInterruptedAppend()) return failure;
  // The file is opened without O_APPEND, so the position has to be moved to the end before
  // anything is appended.
  if (syscalls_.Lseek(descriptor_, 0, SEEK_END) < 0) {
    return SystemFailure(path_, errno);
  }
  if (created_) {
    if (auto failure = GiveLogOwnership()) {
      // This needs the open descriptor, so it cannot wait until Open has closed it.
      RemoveIfNew();
      return failure;
    }
  }
  scratch_ = std::make_unique_for_overwrite<char[]>(kReadBack);
  // Made last: Take and MakeDurable treat a set members_ as the sign that the archive is open.
  members_ = std::make_unique<GzipMembers>(syscalls_, descriptor_,
                                           kArchiveLevel, Workers());
  return std::nullopt;
}

// A member that a killed run or a power cut left cut short at the end
// would hide from zcat every member appended behind it: it goes, and with
// it nothing the log does not still hold (the log is replaced only once the
// archive is durable). Bytes that are no gzip member at all are another
// program's, and refuse the archive.
std::optional<ArchiveFailure> LogArchive::DropInterruptedAppend() {
  if (size_before_ == 0) return std::nullopt;
  FileFailure failure;
  const GzipTail tail =
      ExamineGzipTail(syscalls_, descriptor_, size_before_, failure);
  if (failure.failed()) return Failed(failure);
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
  // Both sizes follow the cut. If a 900-byte file ends its last whole member at 700, keeping 900
  // would make MakeDurable count wrongly, and CutBack could lengthen the file with zero bytes.
  size_before_ = durable_size_ = tail.whole_end;
  return std::nullopt;
}

// An existing archive is appended to; a missing one is made, and only then
// given the log's ownership.
std::optional<ArchiveFailure> LogArchive::OpenFile() {
  // Read too, to find where its last whole member ends.
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  descriptor_ = syscalls_.Open(path_.c_str(), kFlags, 0);
  if (descriptor_ < 0 && errno == ENOENT) {
    // O_EXCL makes this fail if another process created the name since the first try, so created_
    // is set only for a file this run made.
    descriptor_ = syscalls_.Open(path_.c_str(), kFlags | O_CREAT | O_EXCL,
                                 S_IRUSR | S_IWUSR);
    created_ = descriptor_ >= 0;
  }
  if (descriptor_ < 0) {
    // O_NOFOLLOW reports a link as the path's last part with ELOOP.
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
  struct stat log;
  if (!files_.StatusOf(old_log_, log)) {
    return SystemFailure(old_log_.name(), errno);
  }
  if (auto refused = GiveOwnerAndMode(syscalls_, log, descriptor_)) {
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
  const std::uint64_t size = size_before_ + members_->bytes_out();
  // An unchanged size means nothing new was written, so both syncs are skipped. With 700 bytes
  // before and 300 compressed, the first call syncs up to 1000 and an immediate second one does
  // nothing.
  if (size != durable_size_) {
    if (syscalls_.Fsync(descriptor_) != 0) {
      // Kept for later calls too: the system may report a lost write only once, and a second fsync
      // could then seem to succeed.
      failure_ = FileFailure::System(errno);
      return SystemFailure(path_, errno);
    }
    if (auto failure = SyncDirectory()) return failure;
    durable_size_ = size;
  }
  return std::nullopt;
}

// Syncing a new file does not make its name durable; the directory needs its own sync, once.
std::optional<ArchiveFailure> LogArchive::SyncDirectory() {
  if (!created_ || directory_synced_) return std::nullopt;
  const int directory =
      syscalls_.Open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (directory < 0) return SystemFailure(directory_, errno);
  // errno is saved before Close can change it.
  const int error = syscalls_.Fsync(directory) == 0 ? 0 : errno;
  syscalls_.Close(directory);
  if (error != 0) {
    failure_ = FileFailure::System(error);
    return SystemFailure(directory_, error);
  }
  directory_synced_ = true;
  return std::nullopt;
}

void LogArchive::CutBack() {
  if (descriptor_ < 0) return;
  // What is still being compressed is not wanted any more.
  members_.reset();
  // With 700 bytes before the run and 1000 durable, the file goes back to 700 while the old log
  // still holds the dropped lines, and to 1000 once the log is replaced.
  const std::uint64_t keep = replaced_ ? durable_size_ : size_before_;
  struct stat status;
  const bool longer = syscalls_.Fstat(descriptor_, &status) == 0 &&
                      static_cast<std::uint64_t>(status.st_size) != keep;
  if (longer &&
      syscalls_.Ftruncate(descriptor_, static_cast<off_t>(keep)) == 0) {
    syscalls_.Fsync(descriptor_);
  }
  if (keep == 0) RemoveIfNew();
  syscalls_.Close(descriptor_);
  descriptor_ = -1;
}

// Does not report a failure, so MakeDurable has to have succeeded before. bytes_out is asked
// before the members go, and the removal needs the descriptor still open.
void LogArchive::Close() {
  if (descriptor_ < 0) return;
  if (!members_ || members_->bytes_out() == 0) RemoveIfNew();
  members_.reset();
  syscalls_.Close(descriptor_);
  descriptor_ = -1;
}

void LogArchive::RemoveIfNew() {
  if (!created_) return;
  struct stat open_file;
  struct stat named;
  // Device and inode are compared so that a file another program has since put under this name is
  // not deleted.
  if (syscalls_.Fstat(descriptor_, &open_file) == 0 &&
      syscalls_.Lstat(path_.c_str(), &named) == 0 &&
      open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino) {
    syscalls_.Unlink(path_.c_str());
  }
  created_ = false;
}

}  // namespace kestro
