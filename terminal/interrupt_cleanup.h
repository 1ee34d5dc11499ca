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
  // While `unfinished` is removed, the file open as `descriptor` is also
  // cut back to `size`: what it gained belongs to the unfinished work.
  void CutBackOnInterrupt(int descriptor, off_t size);
  // The files are closed, and what they left is no longer the interrupt's
  // to remove or cut back; the line is still written while `kept` holds
  // the file it held.
  void ForgetFiles();
  void Disarm();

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

  const int line_fd_;
  std::atomic<int> state_{kOff};
  static_assert(std::atomic<int>::is_always_lock_free);
  // Changed only while the state says that the handler does not read them.
  std::string line_;
  std::string unfinished_;
  std::string kept_;
  Identity unfinished_identity_;
  Identity kept_identity_;
  int cut_descriptor_ = -1;
  off_t cut_size_ = 0;
  // The held lines are written into the copy that the handler does not
  // read, and then shown to it, so that a signal meanwhile still finds the
  // earlier ones whole. -1: none.
  std::atomic<int> held_shown_{-1};
  std::string held_[2];
};

}  // namespace kestro

#endif  // KESTRO_TERMINAL_INTERRUPT_CLEANUP_H_
