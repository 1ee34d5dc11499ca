#ifndef KESTRO_TRIM_LOG_REPLACEMENT_H_
#define KESTRO_TRIM_LOG_REPLACEMENT_H_

#include <functional>
#include <optional>

#include "files/replacement_file.h"
#include "files/text_file.h"
#include "platform/log_holders.h"
#include "trim/log_archive.h"
#include "trim/log_pass.h"
#include "trim/log_stage_context.h"

namespace kestro {

inline constexpr char kTempLogName[] = "ACTIVITY.$$$";

// The log being trimmed, the temporary file that receives the new log, and
// the archive of what the trim drops when the run keeps one: made durable
// before the log is replaced.
struct LogFiles {
  explicit LogFiles(FileLayer& files) : new_log(files, kTempLogName) {}
  TextFile old_log;
  ReplacementFile new_log;
  LogArchive* archive = nullptr;
};

// Opens the log for reading behind its first line; a log that is missing,
// a symbolic link or cannot be opened ends the run.
void OpenOldLog(const LogStageContext& stage, TextFile& old_log);

// Opens the log for reading where its board's lines begin, for an undo of
// a trim: behind the header and rule that a trim wrote, else at its first
// line. A log that is missing, a symbolic link or cannot be read ends the
// run.
void OpenOldLogForRestoring(const LogStageContext& stage, TextFile& old_log);

// Creates the temporary file new and empty, after removing what an
// interrupted run left under its name; a failure ends the run. `made` is
// told once the file is made, before any signal comes in.
void CreateNewLog(const LogStageContext& stage, LogFiles& log_files,
                  const std::function<void()>& made = {});

// Opens the log for reading behind its first line and creates the
// temporary file new and empty, after removing what an interrupted run left
// under its name; any failure ends the run. `made` is told once the file
// is made, before any signal comes in.
void OpenLogForTrimming(const LogStageContext& stage, LogFiles& log_files,
                        const std::function<void()>& made = {});
// Gives the new log, before its first byte (Btrfs takes No-CoW only on an
// empty file), the old log's file flags that a new file can take; a
// failure other than a file system without them ends the run, the new log
// removed.
void KeepFileFlags(LogFiles& log_files);

// Opens the archive of what the trim drops, which is told where the
// board's lines begin in the old log; a failure ends the run, the temporary
// file removed and nothing else touched. Called before the trim pass;
// `opened` as LogArchive::Open says.
void OpenArchiveForTrimming(
    const LogStageContext& stage, LogFiles& log_files, LogArchive& archive,
    const std::function<void(const ArchiveRestore&)>& opened = {});
// After the replacement: what the late lines brought the archive made
// durable too, and the archive closed.
void FinishArchive(const LogStageContext& stage, LogArchive& archive);

// A failure while the new log is written (the trim pass's among them) ends
// the run: the new log is removed at once, the old log stays as it is.
// Nothing when there is none.
void StopIfNotWritten(LogFiles& log_files, FileFailure failure);

// Makes the new log durable, copies in what the board appended to the old
// log meanwhile, and puts it in the old log's place in one step, so that
// the log's name is never missing; any failure ends the run with the old
// log intact, or with the new one in its place. The archive, if any, is
// durable before the rename, and cut back when the run stops before it.
// Waits first while other processes hold the old log open for writing, and
// after the rename copies what one that opened it just before writes on to
// it. A log cut in place by another program ends the run before the rename.
// `passed` is what the pass ended with: a failure there is said at the
// same point as one of the new log's sync, once the status line says the
// replacement began. Returns what the look for holders could see; nothing
// when the stage puts a held log aside and this one was held, its new log
// removed and the old one untouched.
std::optional<HolderVisibility> ReplaceLog(const LogStageContext& stage,
                                           LogFiles& log_files, LogPass& pass,
                                           FileFailure passed);

}  // namespace kestro

#endif  // KESTRO_TRIM_LOG_REPLACEMENT_H_
