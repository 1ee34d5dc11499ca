#include "files/file_flags.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "files/syscalls.h"
#include "support/forwarding_syscalls.h"

namespace kestro {
namespace {

constexpr int kFrom = 3;
constexpr int kTo = 4;

// The flags of two open files as a file system answers for them, and the
// flags set, or a refusal of each call.
class FlagSyscalls final : public test_support::ForwardingSyscalls {
 public:
  explicit FlagSyscalls(Syscalls& next) : ForwardingSyscalls(next) {}

  int Ioctl(int fd, unsigned long request, void* argument) override {
    int& flags = *static_cast<int*>(argument);
    const Answer& answer = fd == kFrom ? from : to;
    if (request == FS_IOC_GETFLAGS) {
      if (answer.get_error != 0) return Refuse(answer.get_error);
      flags = answer.flags;
      return 0;
    }
    if (set_error != 0) return Refuse(set_error);
    set = flags;
    return 0;
  }

  struct Answer {
    int flags = 0;
    int get_error = 0;
  };
  Answer from;
  Answer to;
  int set_error = 0;
  std::optional<int> set;

 private:
  static int Refuse(int error) {
    errno = error;
    return -1;
  }
};

TEST(FileFlagsTest, TheKeptFlagsAreGivenAsTheOldFileHasThem) {
  struct Case {
    const char* label;
    FlagSyscalls::Answer from;
    FlagSyscalls::Answer to;
    int set_error;
    int result;
    std::optional<int> set;
  };
  const Case cases[] = {
      // Those the old file has, not those only the new one has, and no
      // other flag of the old file's (sync) nor of the new one's lost.
      {"kept",
       {FS_NOCOW_FL | FS_NODUMP_FL | FS_SYNC_FL},
       {FS_EXTENT_FL | FS_NOATIME_FL},
       0,
       0,
       FS_EXTENT_FL | FS_NOCOW_FL | FS_NODUMP_FL},
      {"already alike", {FS_NOATIME_FL}, {FS_NOATIME_FL}, 0, 0, std::nullopt},
      // A file system without flags has none to give.
      {"no flags on the old", {0, ENOTTY}, {}, 0, 0, std::nullopt},
      {"no flags on the new",
       {FS_NODUMP_FL},
       {0, EOPNOTSUPP},
       0,
       0,
       std::nullopt},
      {"a flag it lacks", {FS_NOCOW_FL}, {}, EOPNOTSUPP, 0, std::nullopt},
      // Any other refusal is the caller's failure.
      {"unreadable", {0, EIO}, {}, 0, EIO, std::nullopt},
      {"refused", {FS_NODUMP_FL}, {}, EPERM, EPERM, std::nullopt},
  };
  PosixSyscalls posix;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FlagSyscalls syscalls(posix);
    syscalls.from = c.from;
    syscalls.to = c.to;
    syscalls.set_error = c.set_error;
    EXPECT_EQ(CopyFileFlags(syscalls, kFrom, kTo), c.result);
    EXPECT_EQ(syscalls.set, c.set);
  }
}

}  // namespace
}  // namespace kestro
