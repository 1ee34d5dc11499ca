#include "trim/log_archive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "calendar/day_number.h"
#include "files/failure_reason.h"
#include "files/file_checks.h"
#include "trim/internal/archive_failure.h"
#include "trim/log_lines.h"

namespace kestro {
namespace {

// zlib's level: within a few percent of gzip -6's size on activity logs.
constexpr int kArchiveLevel = 6;
// Compressing threads beside the pass, at most.
constexpr unsigned kMostWorkers = 3;
// How much of the old log is read back at once.
constexpr std::size_t kReadBack = 1024 * 1024;

int Workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::min(kMostWorkers, cores > 1 ? cores - 1 : 0));
}

// Bytes of the old log at `offset`, as many as it holds of `size`.
std::string BytesAt(FileLayer& files, const TextFile& log, std::uint64_t offset,
                    std::size_t size) {
  std::string bytes(size, '\0');
  const ssize_t got = files.ReadAt(log, offset, bytes.data(), size);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

}  // namespace

ArchiveFailure SystemFailure(std::string_view what, int error) {
  std::string reason(what);
  reason.append(": ").append(FailureReason(error));
  return ArchiveFailure{reason};
}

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

std::uint64_t BoardLinesStart(FileLayer& files, const TextFile& old_log) {
  std::uint64_t first_end = files.LineEnd(old_log);
  const std::string header = HeaderLine("");
  const std::string_view prefix =
      std::string_view(header).substr(0, header.find(kVersionText));
  if (first_end < prefix.size() ||
      BytesAt(files, old_log, 0, prefix.size()) != prefix) {
    return 0;
  }
  // A line feed that the reader has not yet taken is the header's.
  if (BytesAt(files, old_log, first_end - 1, 2) == "\r\n") ++first_end;
  const std::string rule = HeaderRule() + "\r\n";
  if (BytesAt(files, old_log, first_end, rule.size()) == rule) {
    return first_end + rule.size();
  }
  return first_end;
}

void BoardLinesSink::Dropped(std::uint64_t begin, std::uint64_t end) {
  begin = std::max(begin, start_);
  if (end >= start_) start_ = 0;
  if (begin < end) Take(begin, end);
}

LogArchive::LogArchive(FileLayer& files, Syscalls& syscalls,
                       const TextFile& old_log, std::string directory,
                       std::string file_name, std::string board,
                       RunIdentity run)
    : files_(files),
      syscalls_(syscalls),
      old_log_(old_log),
      directory_(directory.empty() ? "." : std::move(directory)),
      file_name_(std::move(file_name)),
      path_(ArchivePath(directory_, file_name_)),
      record_{std::string(old_log.name()), std::move(board)},
      run_(run) {}

LogArchive::~LogArchive() {
  members_.reset();
  if (descriptor_ >= 0) syscalls_.Close(descriptor_);
  if (directory_descriptor_ >= 0) syscalls_.Close(directory_descriptor_);
}

void LogArchive::StartMembers() {
  scratch_ = std::make_unique_for_overwrite<char[]>(kReadBack);
  members_ = std::make_unique<GzipMembers>(
      syscalls_, descriptor_, kArchiveLevel, Workers(), &record_, &own_, &run_);
}

void LogArchive::SkipOldHeader(std::uint64_t start) {
  set_start(start);
  const std::string header =
      BytesAt(files_, old_log_, 0, static_cast<std::size_t>(start));
  const std::size_t line_end = header.find('\n');
  std::string_view line = std::string_view(header).substr(0, line_end);
  std::string_view rule = line_end == std::string::npos
                              ? std::string_view()
                              : std::string_view(header).substr(line_end + 1);
  for (std::string_view* text : {&line, &rule}) {
    if (text->ends_with('\n')) text->remove_suffix(1);
    if (text->ends_with('\r')) text->remove_suffix(1);
  }
  totals_.header_lines = {std::string(line), std::string(rule)};
}

void LogArchive::SessionMet(DateNumber date, bool kept) {
  const CalendarDate day = CalendarFromDate(date);
  const std::uint32_t number =
      date == kInvalidDate ? 0
                           : static_cast<std::uint32_t>(
                                 day.year * 10000 + day.month * 100 + day.day);
  if (kept) {
    totals_.first_kept_date = number;
    return;
  }
  if (!dated_) totals_.first_date = number;
  dated_ = true;
  totals_.last_date = number;
}

void LogArchive::NewHeader(std::string_view line, std::string_view rule) {
  new_header_ = {std::string(line), std::string(rule)};
}

RunTotals LogArchive::Totals() {
  RunTotals totals = totals_;
  totals.bytes = digest_.bytes();
  totals.lines = digest_.lines();
  totals.sha256 = digest_.Finish();
  return totals;
}

// Bytes dropped after the run's last member come from the old log after
// the new one took its place: to put them back is to put them in front
// of the new log's lines, behind its header.
void LogArchive::StartAfresh() {
  members_ = std::make_unique<GzipMembers>(
      syscalls_, descriptor_, kArchiveLevel, Workers(), &record_, &own_, &run_);
  totals_ = RunTotals{};
  totals_.header_lines = new_header_;
  dated_ = false;
  run_closed_ = false;
}

void LogArchive::Take(std::uint64_t begin, std::uint64_t end) {
  if (run_closed_ && begin < end && members_ && !failure_.failed()) {
    StartAfresh();
  }
  while (begin < end && !failure_.failed() && members_) {
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(end - begin, kReadBack));
    const ssize_t got = files_.ReadAt(old_log_, begin, scratch_.get(), size);
    if (got <= 0) {
      // Fewer bytes than were read a moment ago: the log was cut.
      failure_ = FileFailure::System(got < 0 && errno != 0 ? errno : EIO);
      return;
    }
    const std::string_view bytes(scratch_.get(), static_cast<std::size_t>(got));
    digest_.Add(bytes);
    failure_ = members_->Add(bytes);
    begin += static_cast<std::uint64_t>(got);
    bytes_in_ += static_cast<std::uint64_t>(got);
  }
}

std::optional<ArchiveFailure> LogArchive::MakeDurable(bool run_ends) {
  if (!members_) return ArchiveFailure{path_ + ": not open"};
  if (!failure_.failed()) {
    if (run_ends && !run_closed_ && digest_.bytes() > 0) {
      failure_ = members_->CloseRun(Totals());
      run_closed_ = true;
    } else {
      failure_ = members_->Flush();
    }
  }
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
      SameInode(open_file, named)) {
    syscalls_.Unlinkat(directory_descriptor_, file_name_.c_str(), 0);
  }
  created_ = false;
}

}  // namespace kestro
