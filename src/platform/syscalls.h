#ifndef KESTRO_PLATFORM_SYSCALLS_H_
#define KESTRO_PLATFORM_SYSCALLS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kestro {

// The operating-system calls the file layer makes, one virtual each, so that
// tests can make any of them fail. Each returns what the POSIX call returns:
// -1 with errno set on failure.
class Syscalls {
 public:
  virtual ~Syscalls() = default;

  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t count) = 0;
  // pread: reads at `offset` without moving the descriptor's position.
  virtual ssize_t Pread(int fd, void* buffer, std::size_t count,
                        off_t offset) = 0;
  virtual ssize_t Write(int fd, const void* buffer, std::size_t count) = 0;
  virtual off_t Lseek(int fd, off_t offset, int whence) = 0;
  virtual int Ftruncate(int fd, off_t length) = 0;
  virtual int Fstat(int fd, struct stat* status) = 0;
  // stat, which follows a symbolic link, and lstat, which does not.
  virtual int Stat(const char* path, struct stat* status) = 0;
  virtual int Lstat(const char* path, struct stat* status) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Unlink(const char* path) = 0;
  // rename, which replaces a file of the new name in one step.
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int Fcntl(int fd, int command, int argument) = 0;
  virtual int Fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  // The extended-attribute calls: flistxattr, fgetxattr, fsetxattr and
  // fremovexattr.
  virtual ssize_t Flistxattr(int fd, char* names, std::size_t size) = 0;
  virtual ssize_t Fgetxattr(int fd, const char* name, void* value,
                            std::size_t size) = 0;
  virtual int Fsetxattr(int fd, const char* name, const void* value,
                        std::size_t size, int flags) = 0;
  virtual int Fremovexattr(int fd, const char* name) = 0;
  // Whether the process holds CAP_SYS_ADMIN, without which the system
  // hides every trusted.* attribute from it, even from the list of names.
  virtual bool SeesTrustedAttributes() = 0;
  virtual int Flock(int fd, int operation) = 0;
  // The calls on a name within an open directory: openat, fstatat,
  // readlinkat and unlinkat.
  virtual int Openat(int directory, const char* name, int flags,
                     mode_t mode) = 0;
  virtual int Fstatat(int directory, const char* name, struct stat* status,
                      int flags) = 0;
  virtual ssize_t Readlinkat(int directory, const char* name, char* buffer,
                             std::size_t size) = 0;
  virtual int Unlinkat(int directory, const char* name, int flags) = 0;
  // The names that the open directory holds, "." and ".." left out: 0, or
  // -1 with errno set.
  virtual int ListDirectory(int directory, std::vector<std::string>& names) = 0;
  // setfsuid and setfsgid on the calling thread: the user and group whose
  // rights the file calls that follow have.
  virtual void SetFileUser(uid_t user, gid_t group) = 0;
  // ioctl with a pointer argument.
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  // chdir, and getcwd, which answers nullptr with errno set on failure.
  virtual int Chdir(const char* path) = 0;
  virtual char* Getcwd(char* buffer, std::size_t size) = 0;
  // fsync of the current directory, so that a rename in it is durable.
  virtual int SyncCurrentDirectory() = 0;
  // Starts writing the file's dirty pages to disk without waiting
  // (sync_file_range), so that the closing fsync finds little left to do.
  // A hint only: calls that keep no page cache need not do anything.
  virtual int StartWriteback(int /*fd*/) { return 0; }
  // posix_fadvise: how the file's pages will be used. A hint only.
  virtual int Fadvise(int /*fd*/, off_t /*offset*/, off_t /*length*/,
                      int /*advice*/) {
    return 0;
  }
  // Until ReleaseSignals, every signal that can wait does, so that a step
  // that must not be split is not: a signal sent meanwhile arrives after it.
  virtual void HoldSignals() = 0;
  virtual void ReleaseSignals() = 0;
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_SYSCALLS_H_
