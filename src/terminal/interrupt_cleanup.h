#ifndef KESTRO_TERMINAL_INTERRUPT_CLEANUP_H_
#define KESTRO_TERMINAL_INTERRUPT_CLEANUP_H_

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace kestro {

// What a run that SIGINT, SIGTERM or SIGHUP ends does before it dies,
// prepared beforehand, so that the signal handler only looks at two names,
// removes one and writes bytes: it removes the file that the run is writing
// and has not yet put in place, while its name still holds that very file,
// and it writes a line (on standard error) while the kept file's name still
// holds the file that the run found there. Off until Arm; Disarm once the
// run has nothing more to say of its files.
class InterruptCleanup {
 public:
  explicit InterruptCleanup(int line_fd = STDERR_FILENO) : line_fd_(line_fd) {}
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  // From now on the line is written, while no file is watched: the run has
  // not touched anything yet.
  void Arm(std::string line);
  // Notes the files that the two names hold now: `unfinished` is removed,
  // and the line written only while `kept` is still the file it is now.
  // A name that holds nothing now is not looked at.
  void Watch(std::string unfinished, std::string kept);
  // While `unfinished` is watched, a file that the unfinished work appends
  // to (the archive) is put back as the run found it: the file open as
  // `descriptor` is cut back to *cut_to while it ends at *end (both -1:
  // nothing was appended yet), and when `is_new` it is removed once empty,
  // by `name` in the directory open as `directory`, while that name still
  // holds it. Where it cannot be put back, `line_if_not` is written
  // instead of the line.
  struct Appended {
    int descriptor = -1;
    int directory = -1;
    std::string name;
    bool is_new = false;
    const std::atomic<long long>* cut_to = nullptr;
    const std::atomic<long long>* end = nullptr;
    std::string line_if_not;
  };
  void RestoreOnInterrupt(Appended appended);
  // The files are closed, and what they left is no longer the interrupt's
  // to remove or put back; the line is still written while `kept` holds
  // the file it held.
  void ForgetFiles();
  void Disarm();
  // The run holds the lock file `name` now: an interrupt removes that name
  // while it still holds the very file, as letting go of the lock would, so
  // that the directory is left as the run found it. Forgotten once the run
  // lets go of the lock itself.
  void WatchLockFile(std::string name);
  void ForgetLockFile();

  // Lines for standard error that the run holds back while its display is
  // on the terminal (all of them, each time: `text` replaces what was held
  // before; empty once they are written). Every signal that ends the run
  // writes them, before the line, so that none is lost; whether or not the
  // cleanup is armed.
  void HoldBack(std::string text);

  // All async-signal-safe; RemoveUnfinishedFile first, so that the file
  // goes before anything else is done. What its descriptor does not take
  // within a tenth of a second is left out.
  void RemoveUnfinishedFile() const;
  void RemoveLockFile() const;
  void WriteHeldLines() const;
  void WriteLine() const;

 private:
  enum State : int { kOff, kArmed, kWatching };
  struct Identity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
  };

  static Identity IdentityOf(const std::string& name);
  static bool StillHolds(const std::string& name, const Identity& identity);
  // Puts the appended file back as the run found it; false where it could
  // not.
  bool RestoreAppended() const;

  const int line_fd_;
  std::atomic<int> state_{kOff};
  static_assert(std::atomic<int>::is_always_lock_free);
  // Changed only while the state says that the handler does not read them.
  std::string line_;
  std::string unfinished_;
  std::string kept_;
  Identity unfinished_identity_;
  Identity kept_identity_;
  // The held lines are written into the copy that the handler does not
  // read, and then shown to it, so that a signal meanwhile still finds the
  // earlier ones whole. -1: none.
  std::atomic<int> held_shown_{-1};
  std::string held_[2];
  // Read by the handler only while `lock_watched_` is true.
  std::atomic<bool> lock_watched_{false};
  std::string lock_name_;
  Identity lock_identity_;

  Appended appended_;
  mutable std::atomic<bool> appended_kept_{false};
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_INTERRUPT_CLEANUP_H_
