/*
 * Hands file operations straight to the system and returns its result with errno as set, so short
 * reads and writes and calls interrupted by a signal (EINTR) are left to the caller.
 */
#include "trim/syscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace kestro {

int PosixSyscalls::Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

ssize_t PosixSyscalls::Read(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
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

int PosixSyscalls::Fsync(int fd) { return ::fsync(fd); }

int PosixSyscalls::Close(int fd) { return ::close(fd); }

int PosixSyscalls::Unlink(const char* path) { return ::unlink(path); }

// Fails with EEXIST when `to` already exists, where a plain rename would silently replace it.
int PosixSyscalls::RenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int PosixSyscalls::Link(const char* from, const char* to) {
  return ::link(from, to);
}

int PosixSyscalls::Fcntl(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}

// A new, renamed or removed name survives a crash only once its directory is synced too.
int PosixSyscalls::SyncCurrentDirectory() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = ::fsync(fd);
  // close() may overwrite errno, so the value from fsync is kept across it.
  const int sync_error = errno;
  ::close(fd);
  errno = sync_error;
  return result;
}

// Offset 0 and length 0 cover the whole file; this only starts the writing and, unlike Fsync,
// makes nothing durable.
int PosixSyscalls::StartWriteback(int fd) {
  return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace kestro
