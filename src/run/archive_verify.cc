/*
 * Checks the archives of each named log and prints one line for each archive file reported to it.
 * VerifyArchives opens a log, hands its descriptor and status to CheckLogArchives, and closes it
 * before the next; the callback given to CheckLogArchives prints and reports each file's result as
 * it comes. A fault does not end the run: it turns the final answer false, and the remaining logs
 * are still checked.
 */
#include "run/archive_verify.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "files/failure_reason.h"
#include "files/visible_text.h"
#include "run/log_trim.h"
#include "trim/run_digest.h"

namespace kestro {
namespace {

// A count of 1 takes `one`; any other, 0 included, takes `many`: "1 run", "0 runs".
std::string Counted(std::uint64_t count, std::string_view one,
                    std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The log opened for reading, as its archives are compared with it; a log
// that cannot be is said on standard error.
std::optional<ArchivedLog> OpenLog(const VerifyContext& context,
                                   const std::string& name,
                                   const std::string& board) {
  ArchivedLog log{name, board};
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, which gets its own wording below; O_NONBLOCK
  // keeps the open of a FIFO from waiting for a writer.
  log.descriptor = context.syscalls.Open(
      name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (log.descriptor < 0) {
    const int error = errno;
    context.diagnostics.Report(
        name, error == ELOOP ? "a symbolic link" : FailureReason(error));
    return std::nullopt;
  }
  if (context.syscalls.Fstat(log.descriptor, &log.status) != 0 ||
      !S_ISREG(log.status.st_mode)) {
    const int error = errno;
    context.diagnostics.Report(name, S_ISREG(log.status.st_mode)
                                         ? FailureReason(error)
                                         : "not a regular file");
    // The caller gets no descriptor on this path, so it must be closed here.
    context.syscalls.Close(log.descriptor);
    return std::nullopt;
  }
  return log;
}

// The archives of one open log; true when all are whole.
bool VerifyLogArchives(const VerifyContext& context, const ArchivedLog& log,
                       const std::string& archive_directory) {
  bool whole = true;
  bool any = false;
  const std::optional<std::string> failure = CheckLogArchives(
      context.syscalls, log, archive_directory,
      [&](const std::string& path, const ArchiveFileCheck& check) {
        any = true;
        context.out.Write(VerifyLine(path, check) + "\n");
        if (!check.fault.empty()) {
          context.diagnostics.Report(path, check.fault);
          whole = false;
        }
      });
  // The look itself failed, so the answer is false even if every file printed so far was whole.
  if (failure) {
    context.diagnostics.Report(log.name, *failure);
    return false;
  }
  // Having no archive is not a fault: `whole` is still true here.
  if (!any) {
    context.out.Write(log.name + ": no archive in " +
                      VisibleText(archive_directory) + "\n");
  }
  return whole;
}

}  // namespace

std::string VerifyLine(std::string_view path, const ArchiveFileCheck& check) {
  std::string line = VisibleText(path) + ": ";
  line += Counted(check.runs, "run", "runs") + ", ";
  line += Counted(check.members, "member", "members") + ", ";
  line += Counted(check.bytes, "byte", "bytes") + ", ";
  line += std::to_string(check.compressed) + " compressed, ";
  if (check.first_date == 0) {
    line += "no session dates";
  } else {
    line += "sessions " + DateOfRecord(check.first_date) + " to " +
            DateOfRecord(check.last_date);
  }
  line += ": ";
  line += check.fault.empty() ? "ok" : VisibleText(check.fault);
  // A note appears only after "ok"; beside a fault it is left out.
  if (check.fault.empty() && !check.note.empty()) {
    line += " (" + check.note + ")";
  }
  return line;
}

bool VerifyArchives(const VerifyContext& context,
                    const std::vector<std::string>& logs,
                    const std::string& archive_directory) {
  const std::string board = BoardDirectory(context.syscalls);
  bool whole = true;
  for (const std::string& name : logs) {
    const std::optional<ArchivedLog> log = OpenLog(context, name, board);
    if (!log) {
      whole = false;
      continue;
    }
    if (!VerifyLogArchives(context, *log, archive_directory)) whole = false;
    // Closes what OpenLog left open, whether or not the archives were whole.
    context.syscalls.Close(log->descriptor);
  }
  return whole;
}

}  // namespace kestro
