#ifndef KESTRO_RUN_TRIM_HOLDINGS_H_
#define KESTRO_RUN_TRIM_HOLDINGS_H_

#include <optional>
#include <string>
#include <string_view>

#include "files/text_file.h"
#include "platform/run_holdings.h"
#include "platform/syscalls.h"
#include "terminal/interrupt_cleanup.h"
#include "trim/archived_run.h"
#include "trim/directory_lock.h"
#include "trim/log_archive.h"
#include "trim/log_replacement.h"

namespace kestro {

// What a trimming run holds: the directory's lock, the log and
// ACTIVITY.$$$, and what an interrupt would do with them.
class TrimHoldings final : public RunHoldings {
 public:
  TrimHoldings(Syscalls& syscalls, InterruptCleanup* interrupt_cleanup)
      : lock(syscalls), interrupt_cleanup_(interrupt_cleanup) {}
  // What an interrupt would do goes first, then the archive, which reads
  // the old log in `files`, then the files, and the lock last, once no file
  // of the run is open. Neither buffer is written.
  ~TrimHoldings() override {
    Disarm();
    if (interrupt_cleanup_ != nullptr) interrupt_cleanup_->ForgetLockFile();
    archive.reset();
    archived_run.reset();
    files.reset();
    lock.Release();
  }
  TrimHoldings(const TrimHoldings&) = delete;
  TrimHoldings& operator=(const TrimHoldings&) = delete;

  // Until the log is replaced, an interrupt leaves `line` on standard error.
  void ArmInterrupt(std::string line) {
    interrupted_line_ = line;
    if (interrupt_cleanup_ != nullptr) interrupt_cleanup_->Arm(std::move(line));
  }
  // ACTIVITY.$$$ is made: an interrupt removes it while it is not yet in
  // the log's place.
  void WatchFiles(std::string_view log_file_name) {
    if (interrupt_cleanup_ != nullptr) {
      interrupt_cleanup_->Watch(kTempLogName, std::string(log_file_name));
    }
  }
  // An interrupt before the replacement puts the archive back as well, or
  // says that it keeps lines that the log still holds.
  void WatchArchive(const ArchiveRestore& restore, std::string_view path) {
    if (interrupt_cleanup_ == nullptr) return;
    std::string kept = interrupted_line_;
    if (kept.ends_with('\n')) kept.pop_back();
    kept.append("; ").append(path).append(
        " keeps lines that the log still holds\n");
    interrupt_cleanup_->RestoreOnInterrupt(InterruptCleanup::Appended{
        restore.descriptor, restore.directory, restore.name, restore.is_new,
        restore.cut_to, restore.end, std::move(kept)});
  }
  void Disarm() {
    if (interrupt_cleanup_ != nullptr) interrupt_cleanup_->Disarm();
  }

  // Removes ACTIVITY.$$$ while its name still holds the file this run made
  // and has not put in the log's place.
  void RemoveUnfinishedTemp() {
    if (files) files->new_log.Discard();
  }

  // An interrupt from here on leaves what the files left to the stop, and
  // still says that the log is unchanged while it is.
  void CloseHeldFiles() override {
    if (interrupt_cleanup_ != nullptr) interrupt_cleanup_->ForgetFiles();
    if (archive) archive->CutBack();
    archive.reset();
    archived_run.reset();
    files.reset();
  }
  // The lock is taken: an interrupt from now on removes the lock file too.
  void WatchLock() {
    if (interrupt_cleanup_ != nullptr) {
      interrupt_cleanup_->WatchLockFile(kLockFileName);
    }
  }
  void ReleaseLock() override {
    if (interrupt_cleanup_ != nullptr) interrupt_cleanup_->ForgetLockFile();
    lock.Release();
  }

  DirectoryLock lock;
  std::optional<LogFiles> files;
  std::optional<LogArchive> archive;
  // With --restore: the run being put back, which reads the old log's
  // status.
  std::optional<ArchivedRun> archived_run;

 private:
  InterruptCleanup* interrupt_cleanup_;
  std::string interrupted_line_;
};

}  // namespace kestro

#endif  // KESTRO_RUN_TRIM_HOLDINGS_H_
