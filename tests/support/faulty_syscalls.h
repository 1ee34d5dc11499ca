#ifndef KESTRO_TESTS_SUPPORT_FAULTY_SYSCALLS_H_
#define KESTRO_TESTS_SUPPORT_FAULTY_SYSCALLS_H_

#include <errno.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/syscalls.h"
#include "support/forwarding_syscalls.h"

namespace kestro::test_support {

// The kinds of call a Syscalls object makes.
enum class Call {
  kOpen,
  kRead,
  kWrite,
  kLseek,
  kFtruncate,
  kFstat,
  kStat,
  kLstat,
  kFsync,
  kClose,
  kUnlink,
  kRename,
  kFcntl,
  kFchown,
  kFchmod,
  kFlistxattr,
  kFgetxattr,
  kFsetxattr,
  kFremovexattr,
  kFlock,
  kSyncCurrentDirectory,
  kStartWriteback,
  kFadvise,
  kPread,
  kIoctl,
  kHoldSignals,
  kReleaseSignals,
};
inline constexpr std::size_t kCallKinds =
    static_cast<std::size_t>(Call::kReleaseSignals) + 1;

// Passes every call on to another Syscalls object, except those a test has
// chosen to fail. Calls of each kind are counted from 1, from construction:
//   faulty.FailNth(Call::kWrite, 3, ENOSPC);      // the 3rd write fails
//   faulty.FailFrom(Call::kRead, 2, EIO);         // every read from the 2nd
//   faulty.ShortenWrite(1, 10);                   // the 1st write takes 10
//   faulty.Before(Call::kClose, 1, [] { ... });   // runs before the 1st close
//   faulty.FailNth(Call::kFsync, faulty.Count(Call::kFsync) + 1, EIO);  // next
// A failed call returns -1 with errno set and never reaches the real one.
// Holding and releasing signals cannot fail; they are counted and traced.
class FaultySyscalls final : public ForwardingSyscalls {
 public:
  // Matches every call of a kind in Before.
  static constexpr int kEveryCall = 0;

  explicit FaultySyscalls(Syscalls& real) : ForwardingSyscalls(real) {}

  void FailNth(Call call, int nth, int error) {
    rules_[Index(call)].push_back(Rule{nth, nth, error});
  }
  void FailFrom(Call call, int nth, int error) {
    rules_[Index(call)].push_back(Rule{nth, INT_MAX, error});
  }
  // The nth write hands at most `accepted` bytes to the real write, as a
  // nearly full disk does, and returns what that wrote.
  void ShortenWrite(int nth, std::size_t accepted) {
    shortened_writes_[nth] = accepted;
  }
  // Runs `hook` just before the nth call of the kind (or before every one,
  // with kEveryCall), before any fault is applied.
  void Before(Call call, int nth, std::function<void()> hook) {
    hooks_[Index(call)].push_back(Hook{nth, std::move(hook)});
  }
  // Runs `hook` once, just before the first call of the kind that comes
  // while `when` holds.
  void BeforeFirstWhen(Call call, std::function<bool()> when,
                       std::function<void()> hook) {
    Before(call, kEveryCall,
           [when = std::move(when), hook = std::move(hook),
            done = false]() mutable {
             if (done || !when()) return;
             done = true;
             hook();
           });
  }

  // How many calls of the kind were made so far.
  int Count(Call call) const { return counts_[Index(call)]; }
  // Every call in the order made.
  const std::vector<Call>& trace() const { return trace_; }

  int Open(const char* path, int flags, mode_t mode) override {
    return Pass(Call::kOpen,
                [&] { return ForwardingSyscalls::Open(path, flags, mode); });
  }
  ssize_t Read(int fd, void* buffer, std::size_t count) override {
    return Pass(Call::kRead,
                [&] { return ForwardingSyscalls::Read(fd, buffer, count); });
  }
  ssize_t Pread(int fd, void* buffer, std::size_t count,
                off_t offset) override {
    return Pass(Call::kPread, [&] {
      return ForwardingSyscalls::Pread(fd, buffer, count, offset);
    });
  }
  ssize_t Write(int fd, const void* buffer, std::size_t count) override {
    return Pass(Call::kWrite, [&] {
      const auto shortened = shortened_writes_.find(Count(Call::kWrite));
      if (shortened != shortened_writes_.end()) {
        count = std::min(count, shortened->second);
      }
      return ForwardingSyscalls::Write(fd, buffer, count);
    });
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    return Pass(Call::kLseek,
                [&] { return ForwardingSyscalls::Lseek(fd, offset, whence); });
  }
  int Ftruncate(int fd, off_t length) override {
    return Pass(Call::kFtruncate,
                [&] { return ForwardingSyscalls::Ftruncate(fd, length); });
  }
  int Fstat(int fd, struct stat* status) override {
    return Pass(Call::kFstat,
                [&] { return ForwardingSyscalls::Fstat(fd, status); });
  }
  int Stat(const char* path, struct stat* status) override {
    return Pass(Call::kStat,
                [&] { return ForwardingSyscalls::Stat(path, status); });
  }
  int Lstat(const char* path, struct stat* status) override {
    return Pass(Call::kLstat,
                [&] { return ForwardingSyscalls::Lstat(path, status); });
  }
  int Fsync(int fd) override {
    return Pass(Call::kFsync, [&] { return ForwardingSyscalls::Fsync(fd); });
  }
  int Close(int fd) override {
    return Pass(Call::kClose, [&] { return ForwardingSyscalls::Close(fd); });
  }
  int Unlink(const char* path) override {
    return Pass(Call::kUnlink,
                [&] { return ForwardingSyscalls::Unlink(path); });
  }
  int Rename(const char* from, const char* to) override {
    return Pass(Call::kRename,
                [&] { return ForwardingSyscalls::Rename(from, to); });
  }
  int Fcntl(int fd, int command, int argument) override {
    return Pass(Call::kFcntl, [&] {
      return ForwardingSyscalls::Fcntl(fd, command, argument);
    });
  }
  int Fchown(int fd, uid_t owner, gid_t group) override {
    return Pass(Call::kFchown,
                [&] { return ForwardingSyscalls::Fchown(fd, owner, group); });
  }
  int Fchmod(int fd, mode_t mode) override {
    return Pass(Call::kFchmod,
                [&] { return ForwardingSyscalls::Fchmod(fd, mode); });
  }
  ssize_t Flistxattr(int fd, char* names, std::size_t size) override {
    return Pass(Call::kFlistxattr, [&] {
      return ForwardingSyscalls::Flistxattr(fd, names, size);
    });
  }
  ssize_t Fgetxattr(int fd, const char* name, void* value,
                    std::size_t size) override {
    return Pass(Call::kFgetxattr, [&] {
      return ForwardingSyscalls::Fgetxattr(fd, name, value, size);
    });
  }
  int Fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                int flags) override {
    return Pass(Call::kFsetxattr, [&] {
      return ForwardingSyscalls::Fsetxattr(fd, name, value, size, flags);
    });
  }
  int Fremovexattr(int fd, const char* name) override {
    return Pass(Call::kFremovexattr,
                [&] { return ForwardingSyscalls::Fremovexattr(fd, name); });
  }
  int Flock(int fd, int operation) override {
    return Pass(Call::kFlock,
                [&] { return ForwardingSyscalls::Flock(fd, operation); });
  }
  int SyncCurrentDirectory() override {
    return Pass(Call::kSyncCurrentDirectory,
                [&] { return ForwardingSyscalls::SyncCurrentDirectory(); });
  }
  int StartWriteback(int fd) override {
    return Pass(Call::kStartWriteback,
                [&] { return ForwardingSyscalls::StartWriteback(fd); });
  }
  int Fadvise(int fd, off_t offset, off_t length, int advice) override {
    return Pass(Call::kFadvise, [&] {
      return ForwardingSyscalls::Fadvise(fd, offset, length, advice);
    });
  }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return Pass(Call::kIoctl, [&] {
      return ForwardingSyscalls::Ioctl(fd, request, argument);
    });
  }
  void HoldSignals() override {
    Note(Call::kHoldSignals);
    ForwardingSyscalls::HoldSignals();
  }
  void ReleaseSignals() override {
    Note(Call::kReleaseSignals);
    ForwardingSyscalls::ReleaseSignals();
  }

 private:
  struct Rule {
    int first;
    int last;
    int error;
  };
  struct Hook {
    int nth;
    std::function<void()> run;
  };

  static std::size_t Index(Call call) { return static_cast<std::size_t>(call); }

  // Counts and traces the call and runs its hooks; returns its number.
  int Note(Call call) {
    const int nth = ++counts_[Index(call)];
    trace_.push_back(call);
    for (const Hook& hook : hooks_[Index(call)]) {
      if (hook.nth == kEveryCall || hook.nth == nth) hook.run();
    }
    return nth;
  }

  template <typename RealCall>
  auto Pass(Call call, RealCall real_call) -> decltype(real_call()) {
    const int nth = Note(call);
    for (const Rule& rule : rules_[Index(call)]) {
      if (rule.first <= nth && nth <= rule.last) {
        errno = rule.error;
        return -1;
      }
    }
    return real_call();
  }

  std::array<int, kCallKinds> counts_{};
  std::array<std::vector<Rule>, kCallKinds> rules_;
  std::array<std::vector<Hook>, kCallKinds> hooks_;
  std::map<int, std::size_t> shortened_writes_;
  std::vector<Call> trace_;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_FAULTY_SYSCALLS_H_
