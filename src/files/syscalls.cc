/*
 * Hands the calls of the Syscalls interface to the system, mostly one for one, with the result and
 * errno reaching the caller as the system left them. An interrupted call is not repeated here;
 * that is up to the caller. ListDirectory and SyncCurrentDirectory combine several calls and carry
 * the errno that matters past the closing of their own descriptor. HoldSignals and ReleaseSignals
 * share a count and a saved signal mask.
 */
#include "files/syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace kestro {

// The mode counts only where the flags can create a file; the system ignores it otherwise.
int PosixSyscalls::Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

ssize_t PosixSyscalls::Read(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
}

ssize_t PosixSyscalls::Pread(int fd, void* buffer, std::size_t count,
                             off_t offset) {
  return ::pread(fd, buffer, count, offset);
}

ssize_t PosixSyscalls::Write(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}

off_t PosixSyscalls::Lseek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}

int PosixSyscalls::Ftruncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}

int PosixSyscalls::Fstat(int fd, struct stat* status) {
  return ::fstat(fd, status);
}

int PosixSyscalls::Stat(const char* path, struct stat* status) {
  return ::stat(path, status);
}

int PosixSyscalls::Lstat(const char* path, struct stat* status) {
  return ::lstat(path, status);
}

int PosixSyscalls::Fsync(int fd) { return ::fsync(fd); }

int PosixSyscalls::Close(int fd) { return ::close(fd); }

int PosixSyscalls::Unlink(const char* path) { return ::unlink(path); }

int PosixSyscalls::Rename(const char* from, const char* to) {
  return ::rename(from, to);
}

// Only for commands that take an int or nothing, such as F_SETLEASE; those that take a pointer to
// a struct do not fit.
int PosixSyscalls::Fcntl(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}

int PosixSyscalls::Fchown(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}

int PosixSyscalls::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

ssize_t PosixSyscalls::Flistxattr(int fd, char* names, std::size_t size) {
  return ::flistxattr(fd, names, size);
}

ssize_t PosixSyscalls::Fgetxattr(int fd, const char* name, void* value,
                                 std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}

int PosixSyscalls::Fsetxattr(int fd, const char* name, const void* value,
                             std::size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}

int PosixSyscalls::Fremovexattr(int fd, const char* name) {
  return ::fremovexattr(fd, name);
}

// Linux lists attributes in the "trusted." namespace only to a process with CAP_SYS_ADMIN. That is
// capability 21, so bit 21 of the first 32-bit word; the 0 in the header asks about the caller
// itself. A failed query counts as not seeing them.
bool PosixSyscalls::SeesTrustedAttributes() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  constexpr unsigned kWord = CAP_SYS_ADMIN / 32;
  constexpr std::uint32_t kBit = 1u << (CAP_SYS_ADMIN % 32);
  return ::syscall(SYS_capget, &header, data) == 0 &&
         (data[kWord].effective & kBit) != 0;
}

int PosixSyscalls::Flock(int fd, int operation) {
  return ::flock(fd, operation);
}

int PosixSyscalls::Openat(int directory, const char* name, int flags,
                          mode_t mode) {
  return ::openat(directory, name, flags, mode);
}

int PosixSyscalls::Fstatat(int directory, const char* name, struct stat* status,
                           int flags) {
  return ::fstatat(directory, name, status, flags);
}

ssize_t PosixSyscalls::Readlinkat(int directory, const char* name, char* buffer,
                                  std::size_t size) {
  return ::readlinkat(directory, name, buffer, size);
}

int PosixSyscalls::Unlinkat(int directory, const char* name, int flags) {
  return ::unlinkat(directory, name, flags);
}

int PosixSyscalls::ListDirectory(int directory,
                                 std::vector<std::string>& names) {
  // A descriptor of its own, as closedir closes it; the listing starts at
  // the directory's beginning whatever was read of it before.
  const int own = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return -1;
  DIR* listing = ::fdopendir(own);
  if (listing == nullptr) {
    // The close may set errno anew, and the caller needs the reason fdopendir gave.
    const int error = errno;
    ::close(own);
    errno = error;
    return -1;
  }
  // Cleared only now, so names stays untouched where the directory could not be opened. An error
  // further on leaves the names read up to then.
  names.clear();
  // A null from readdir means the end or an error, and only errno tells which, so it has to be 0
  // before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // Taken before closedir, which may change it; 0 here means the listing reached its end.
  const int error = errno;
  ::closedir(listing);
  errno = error;
  return error == 0 ? 0 : -1;
}

void PosixSyscalls::SetFileUser(uid_t user, gid_t group) {
  // The group first, while the user may still change it.
  ::setfsgid(group);
  ::setfsuid(user);
}

int PosixSyscalls::Ioctl(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument);
}

int PosixSyscalls::Chdir(const char* path) { return ::chdir(path); }

char* PosixSyscalls::Getcwd(char* buffer, std::size_t size) {
  return ::getcwd(buffer, size);
}

// Makes renames, creations and removals in the current directory last through a power cut, which
// syncing the files alone does not promise.
int PosixSyscalls::SyncCurrentDirectory() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = ::fsync(fd);
  const int sync_error = errno;
  ::close(fd);
  errno = sync_error;
  return result;
}

// Offset 0 and length 0 cover the whole file. The write-out is only started, not waited for, and
// covers no metadata, so this does not replace Fsync.
int PosixSyscalls::StartWriteback(int fd) {
  return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Unlike the other calls, this returns the error number itself and leaves errno alone.
int PosixSyscalls::Fadvise(int fd, off_t offset, off_t length, int advice) {
  return ::posix_fadvise(fd, offset, length, advice);
}

void PosixSyscalls::HoldSignals() {
  // An inner hold only counts. Saving the mask again would save the blocked one, and the last
  // release would then leave the signals blocked.
  if (holds_++ > 0) return;
  sigset_t held;
  sigfillset(&held);
  // A fault of the program itself cannot wait: held, it would kill at once.
  for (int fault :
       {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    sigdelset(&held, fault);
  }
  pthread_sigmask(SIG_BLOCK, &held, &mask_before_hold_);
}

void PosixSyscalls::ReleaseSignals() {
  // Two holds need two releases: the count goes 2, 1, 0, and only 0 restores the mask. A release
  // without a hold does nothing.
  if (holds_ == 0 || --holds_ > 0) return;
  // Puts the saved mask back instead of unblocking everything, so signals blocked before the hold
  // stay blocked.
  pthread_sigmask(SIG_SETMASK, &mask_before_hold_, nullptr);
}

}  // namespace kestro
