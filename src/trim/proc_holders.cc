#include "trim/proc_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace kestro {
namespace {

// fdinfo and comm are a few lines; a read of this size takes them whole.
constexpr std::size_t kSmallFileSize = 4096;
constexpr char kUnknownProgram[] = "unknown program";

// The process number a /proc entry stands for, or 0 for any other entry.
pid_t PidOf(const char* name) {
  pid_t pid = 0;
  for (const char* at = name; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return 0;
    pid = pid * 10 + (*at - '0');
  }
  return pid;
}

// What a small file under /proc holds; nullopt with errno set when it
// cannot be read.
std::optional<std::string> ReadSmall(int proc_fd, const std::string& path) {
  const int fd = openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(kSmallFileSize, '\0');
  ssize_t got;
  do {
    got = read(fd, text.data(), text.size());
  } while (got < 0 && errno == EINTR);
  const int error = errno;
  close(fd);
  if (got < 0) {
    errno = error;
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(got));
  return text;
}

// Whether the descriptor's flags, as fdinfo gives them ("flags:\t0100001"
// in octal), allow writing. One whose flags cannot be told counts as a
// writer, unless it was closed meanwhile.
bool OpenForWriting(int proc_fd, const std::string& fdinfo_path) {
  const std::optional<std::string> info = ReadSmall(proc_fd, fdinfo_path);
  if (!info) return errno != ENOENT;
  constexpr std::string_view kFlags = "flags:";
  const std::size_t at = info->find(kFlags);
  if (at == std::string::npos) return true;
  const unsigned long flags =
      std::strtoul(info->c_str() + at + kFlags.size(), nullptr, 8);
  const unsigned long access = flags & O_ACCMODE;
  return access == O_WRONLY || access == O_RDWR;
}

enum class Look { kHolds, kDoesNot, kUnseen };

// Whether process `pid` holds the file open for writing.
Look LookInto(int proc_fd, const std::string& pid, dev_t device, ino_t inode) {
  const int fd_dir = openat(proc_fd, (pid + "/fd").c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_dir < 0) {
    return errno == ENOENT || errno == ESRCH ? Look::kDoesNot : Look::kUnseen;
  }
  DIR* entries = fdopendir(fd_dir);
  if (entries == nullptr) {
    close(fd_dir);
    return Look::kUnseen;
  }
  Look look = Look::kDoesNot;
  while (const dirent* entry = readdir(entries)) {
    if (entry->d_name[0] == '.') continue;
    struct stat status;
    // Follows the entry to the open file; an entry closed meanwhile fails.
    if (fstatat(fd_dir, entry->d_name, &status, 0) != 0) continue;
    if (status.st_dev != device || status.st_ino != inode) continue;
    if (OpenForWriting(proc_fd, pid + "/fdinfo/" + entry->d_name)) {
      look = Look::kHolds;
      break;
    }
  }
  closedir(entries);
  return look;
}

std::string ProgramOf(int proc_fd, const std::string& pid) {
  std::optional<std::string> name = ReadSmall(proc_fd, pid + "/comm");
  if (!name) return kUnknownProgram;
  while (!name->empty() && (name->back() == '\n' || name->back() == '\0')) {
    name->pop_back();
  }
  return name->empty() ? kUnknownProgram : *name;
}

// A read lease is granted only while no other process has the file open for
// writing (and only to its owner or root). It is given back at once; a
// writer that opens the file in between waits for that, and the notice the
// system sends is SIGURG, which is ignored unless handled, instead of
// SIGIO, which would end the run.
bool NoOtherWriter(int descriptor) {
  if (descriptor < 0 || fcntl(descriptor, F_SETSIG, SIGURG) != 0 ||
      fcntl(descriptor, F_SETLEASE, F_RDLCK) != 0) {
    return false;
  }
  fcntl(descriptor, F_SETLEASE, F_UNLCK);
  return true;
}

}  // namespace

ProcHolders::ProcHolders(std::string proc) : proc_(std::move(proc)) {}

HolderScan ProcHolders::Find(const WatchedFile& file) {
  HolderScan scan;
  if (NoOtherWriter(file.read_descriptor)) return scan;
  const dev_t device = file.device;
  const ino_t inode = file.inode;
  DIR* processes = opendir(proc_.c_str());
  if (processes == nullptr) {
    scan.visibility.process_list_read = false;
    return scan;
  }
  const int proc_fd = dirfd(processes);
  const pid_t self = getpid();
  while (const dirent* entry = readdir(processes)) {
    const pid_t pid = PidOf(entry->d_name);
    if (pid <= 0 || pid == self) continue;
    switch (LookInto(proc_fd, entry->d_name, device, inode)) {
      case Look::kHolds:
        scan.holders.push_back(
            LogHolder{pid, ProgramOf(proc_fd, entry->d_name)});
        break;
      case Look::kUnseen:
        ++scan.visibility.unseen_processes;
        break;
      case Look::kDoesNot:
        break;
    }
  }
  // The first process is always there, unless the list hides it from us.
  struct stat status;
  scan.visibility.others_hidden =
      self != 1 && fstatat(proc_fd, "1", &status, 0) != 0 && errno == ENOENT;
  closedir(processes);
  return scan;
}

}  // namespace kestro
