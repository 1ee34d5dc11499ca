/*
 * Walks a path one part at a time, holding a descriptor on the place reached so far, so that each
 * part is opened relative to that descriptor and not by its full name. A symbolic link is replaced
 * by the parts of its target at the front of the queue, and the walk goes on from there. The walk
 * ends with a readable directory descriptor, an errno value, or the path and owner of the link
 * that stopped it.
 */
#include "files/trusted_directory.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <string_view>

namespace kestro {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

// Puts the parts of `path` ahead of those still waiting, dropping empty ones: "/a//b/" before a
// waiting "c" gives a, b, c.
void PushParts(std::deque<std::string>& parts, std::string_view path) {
  std::deque<std::string> found;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    if (end > begin) found.emplace_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  parts.insert(parts.begin(), found.begin(), found.end());
}

// Holds one descriptor and closes it when another takes its place.
class Walk {
 public:
  explicit Walk(Syscalls& syscalls) : syscalls_(syscalls) {}
  ~Walk() { Reset(-1); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  int at() const { return at_; }
  void Reset(int descriptor) {
    if (at_ >= 0) syscalls_.Close(at_);
    at_ = descriptor;
  }

 private:
  Syscalls& syscalls_;
  int at_ = -1;
};

// With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so Fstat and Readlinkat both see
// the same link.
constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

TrustedDirectory OpenTrustedDirectory(Syscalls& syscalls,
                                      const std::string& path, uid_t trusted) {
  TrustedDirectory result;
  const auto failed = [&result](int error) {
    result.error = error;
    return result;
  };
  Walk walk(syscalls);
  std::deque<std::string> parts;
  PushParts(parts, path);
  walk.Reset(syscalls.Open(path.starts_with('/') ? "/" : ".", kPathFlags, 0));
  if (walk.at() < 0) return failed(errno);
  std::string walked;
  if (path.starts_with('/')) walked.push_back('/');
  int links = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    if (part == ".") continue;
    const int next = syscalls.Openat(walk.at(), part.c_str(), kPathFlags, 0);
    if (next < 0) return failed(errno);
    struct stat status;
    if (syscalls.Fstat(next, &status) != 0) {
      const int error = errno;
      syscalls.Close(next);
      return failed(error);
    }
    std::string here = walked;
    here.append(part);
    if (!S_ISLNK(status.st_mode)) {
      walk.Reset(next);
      walked = std::move(here);
      walked.push_back('/');
      continue;
    }
    char target[PATH_MAX];
    const ssize_t size =
        syscalls.Readlinkat(next, "", target, sizeof target - 1);
    // Kept here because Close may change errno.
    const int read_error = errno;
    syscalls.Close(next);
    // Checked before the read error, so a refused link leaves `error` at 0 and is told by `link`
    // alone.
    if (status.st_uid != 0 && status.st_uid != trusted) {
      result.link = here;
      result.link_owner = status.st_uid;
      return result;
    }
    if (size < 0) return failed(read_error);
    if (++links > kMostLinks) return failed(ELOOP);
    const std::string_view to(target, static_cast<std::size_t>(size));
    // The walk still stands in the link's own directory, where a relative target starts.
    PushParts(parts, to);
    if (to.starts_with('/')) {
      walk.Reset(syscalls.Open("/", kPathFlags, 0));
      if (walk.at() < 0) return failed(errno);
      walked.assign(1, '/');
    }
  }
  // An O_PATH descriptor cannot be synced, so the directory is opened again for reading.
  result.descriptor =
      syscalls.Openat(walk.at(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (result.descriptor < 0) return failed(errno);
  return result;
}

}  // namespace kestro
