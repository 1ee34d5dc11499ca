#ifndef KESTRO_TESTS_SUPPORT_OTHER_RUN_LOCK_H_
#define KESTRO_TESTS_SUPPORT_OTHER_RUN_LOCK_H_

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kestro::test_support {

// The current directory's lock as another Kestro run holds it: the lock
// file beside the logs, made by this process when it is missing (mode
// 0600, as a run makes it) and locked.
class OtherRunLock {
 public:
  OtherRunLock() = default;
  ~OtherRunLock() {
    if (fd_ >= 0) close(fd_);
  }
  OtherRunLock(const OtherRunLock&) = delete;
  OtherRunLock& operator=(const OtherRunLock&) = delete;

  // `name` other than the lock file's: one made to be put in its place.
  bool Lock(const char* name = "kestro.lck") {
    if (fd_ < 0) {
      fd_ = open(name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  void Unlock() {
    if (fd_ >= 0) flock(fd_, LOCK_UN);
  }

 private:
  int fd_ = -1;
};

// True when no run holds the current directory's lock: its lock file is
// missing, or it can be locked.
inline bool DirectoryLockIsFree() {
  const int fd = open("kestro.lck", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_OTHER_RUN_LOCK_H_
