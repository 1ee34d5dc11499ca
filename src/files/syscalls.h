/*
 * Implements the Syscalls interface on the real system and adds a scope guard that holds signals
 * back. The guard works through the interface, so it serves any other implementation too. The
 * signal hold is the only state PosixSyscalls keeps between calls.
 */
#ifndef KESTRO_FILES_SYSCALLS_H_
#define KESTRO_FILES_SYSCALLS_H_

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/syscalls.h"

namespace kestro {

// The real calls.
class PosixSyscalls final : public Syscalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, std::size_t count) override;
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t Write(int fd, const void* buffer, std::size_t count) override;
  off_t Lseek(int fd, off_t offset, int whence) override;
  int Ftruncate(int fd, off_t length) override;
  int Fstat(int fd, struct stat* status) override;
  int Stat(const char* path, struct stat* status) override;
  int Lstat(const char* path, struct stat* status) override;
  int Fsync(int fd) override;
  int Close(int fd) override;
  int Unlink(const char* path) override;
  int Rename(const char* from, const char* to) override;
  int Fcntl(int fd, int command, int argument) override;
  int Fchown(int fd, uid_t owner, gid_t group) override;
  int Fchmod(int fd, mode_t mode) override;
  ssize_t Flistxattr(int fd, char* names, std::size_t size) override;
  ssize_t Fgetxattr(int fd, const char* name, void* value,
                    std::size_t size) override;
  int Fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                int flags) override;
  int Fremovexattr(int fd, const char* name) override;
  bool SeesTrustedAttributes() override;
  int Flock(int fd, int operation) override;
  int Openat(int directory, const char* name, int flags, mode_t mode) override;
  int Fstatat(int directory, const char* name, struct stat* status,
              int flags) override;
  ssize_t Readlinkat(int directory, const char* name, char* buffer,
                     std::size_t size) override;
  int Unlinkat(int directory, const char* name, int flags) override;
  // Leaves out "." and ".." and keeps the order in which the system gives the names. Returns 0, or
  // -1 with errno set.
  int ListDirectory(int directory, std::vector<std::string>& names) override;
  void SetFileUser(uid_t user, gid_t group) override;
  int Ioctl(int fd, unsigned long request, void* argument) override;
  int Chdir(const char* path) override;
  char* Getcwd(char* buffer, std::size_t size) override;
  int SyncCurrentDirectory() override;
  int StartWriteback(int fd) override;
  int Fadvise(int fd, off_t offset, off_t length, int advice) override;
  // Holds nest: only the outermost release lets the signals in.
  void HoldSignals() override;
  // Has to run on the thread that took the hold, as the signal mask belongs to a thread.
  void ReleaseSignals() override;

 private:
  // Holds not yet released; the saved mask means something only while this is above 0.
  int holds_ = 0;
  sigset_t mask_before_hold_{};
};

// Holds the signals while it lives.
class SignalHold {
 public:
  explicit SignalHold(Syscalls& syscalls) : syscalls_(syscalls) {
    syscalls_.HoldSignals();
  }
  // Runs on an early return or an exception as well, so no path out of the scope leaves the
  // signals held.
  ~SignalHold() { syscalls_.ReleaseSignals(); }
  // A copy would release a hold it never took and let the signals in too early.
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  // Not owned; it has to outlive the guard, whose destructor still calls it.
  Syscalls& syscalls_;
};

}  // namespace kestro

#endif  // KESTRO_FILES_SYSCALLS_H_
