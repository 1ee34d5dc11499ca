/*
 * Overrides hand their arguments unchanged to one wrapped Syscalls object and return its answer as
 * it came, so results, and errno with them, reach the caller untouched. The reference to that
 * object is the only state, which lets layers be stacked: a call enters at the outermost one and
 * moves inward until a layer answers it itself. A call that the wrapped object makes on itself
 * stays with its own methods and does not come back out to an override in an outer layer.
 */
#ifndef KESTRO_TESTS_SUPPORT_FORWARDING_SYSCALLS_H_
#define KESTRO_TESTS_SUPPORT_FORWARDING_SYSCALLS_H_

#include "platform/syscalls.h"

namespace kestro::test_support {

// Passes every call on to another Syscalls object: the base of the test
// doubles, which override only the calls they change.
class ForwardingSyscalls : public Syscalls {
 public:
  // Only a reference is kept, so `next` must outlive this object.
  explicit ForwardingSyscalls(Syscalls& next) : next_(next) {}

  int Open(const char* path, int flags, mode_t mode) override {
    return next_.Open(path, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, std::size_t count) override {
    return next_.Read(fd, buffer, count);
  }
  // Forwarded apart from Read: a double that changes only Read leaves positioned reads as they
  // were, and must override both to affect all reading.
  ssize_t Pread(int fd, void* buffer, std::size_t count,
                off_t offset) override {
    return next_.Pread(fd, buffer, count, offset);
  }
  // A short count is passed back without a retry: when the next object writes 10 of 100 bytes, the
  // caller gets 10 and has to deal with the other 90.
  ssize_t Write(int fd, const void* buffer, std::size_t count) override {
    return next_.Write(fd, buffer, count);
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    return next_.Lseek(fd, offset, whence);
  }
  int Ftruncate(int fd, off_t length) override {
    return next_.Ftruncate(fd, length);
  }
  int Fstat(int fd, struct stat* status) override {
    return next_.Fstat(fd, status);
  }
  int Stat(const char* path, struct stat* status) override {
    return next_.Stat(path, status);
  }
  int Lstat(const char* path, struct stat* status) override {
    return next_.Lstat(path, status);
  }
  int Fsync(int fd) override { return next_.Fsync(fd); }
  int Close(int fd) override { return next_.Close(fd); }
  int Unlink(const char* path) override { return next_.Unlink(path); }
  int Rename(const char* from, const char* to) override {
    return next_.Rename(from, to);
  }
  int Fcntl(int fd, int command, int argument) override {
    return next_.Fcntl(fd, command, argument);
  }
  int Fchown(int fd, uid_t owner, gid_t group) override {
    return next_.Fchown(fd, owner, group);
  }
  int Fchmod(int fd, mode_t mode) override { return next_.Fchmod(fd, mode); }
  ssize_t Flistxattr(int fd, char* names, std::size_t size) override {
    return next_.Flistxattr(fd, names, size);
  }
  ssize_t Fgetxattr(int fd, const char* name, void* value,
                    std::size_t size) override {
    return next_.Fgetxattr(fd, name, value, size);
  }
  int Fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                int flags) override {
    return next_.Fsetxattr(fd, name, value, size, flags);
  }
  int Fremovexattr(int fd, const char* name) override {
    return next_.Fremovexattr(fd, name);
  }
  bool SeesTrustedAttributes() override {
    return next_.SeesTrustedAttributes();
  }
  int Flock(int fd, int operation) override {
    return next_.Flock(fd, operation);
  }
  // Independent of Open, so a failure injected there by path does not reach files opened relative
  // to a directory descriptor.
  int Openat(int directory, const char* name, int flags, mode_t mode) override {
    return next_.Openat(directory, name, flags, mode);
  }
  int Fstatat(int directory, const char* name, struct stat* status,
              int flags) override {
    return next_.Fstatat(directory, name, status, flags);
  }
  ssize_t Readlinkat(int directory, const char* name, char* buffer,
                     std::size_t size) override {
    return next_.Readlinkat(directory, name, buffer, size);
  }
  int Unlinkat(int directory, const char* name, int flags) override {
    return next_.Unlinkat(directory, name, flags);
  }
  // The caller's own vector goes down by reference; it is neither cleared nor copied on the way.
  int ListDirectory(int directory, std::vector<std::string>& names) override {
    return next_.ListDirectory(directory, names);
  }
  void SetFileUser(uid_t user, gid_t group) override {
    next_.SetFileUser(user, group);
  }
  int Chdir(const char* path) override { return next_.Chdir(path); }
  char* Getcwd(char* buffer, std::size_t size) override {
    return next_.Getcwd(buffer, size);
  }
  int SyncCurrentDirectory() override { return next_.SyncCurrentDirectory(); }
  int StartWriteback(int fd) override { return next_.StartWriteback(fd); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return next_.Ioctl(fd, request, argument);
  }
  int Fadvise(int fd, off_t offset, off_t length, int advice) override {
    return next_.Fadvise(fd, offset, length, advice);
  }
  // No nesting count is kept here. A double that overrides one of this pair should still forward
  // it, or the next object sees a hold without its release, or the reverse.
  void HoldSignals() override { next_.HoldSignals(); }
  void ReleaseSignals() override { next_.ReleaseSignals(); }

 protected:
  // An override calls through this to get the unchanged behaviour; calling its own method by name
  // instead would recurse.
  Syscalls& next() { return next_; }

 private:
  Syscalls& next_;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_FORWARDING_SYSCALLS_H_
