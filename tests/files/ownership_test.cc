// What a new file takes of the file whose place it takes: owner, group,
// extended attributes (the access control list among them) and mode, on
// real files, with the calls failed or emptied as file systems without
// owners, modes or attributes do.
#include "files/ownership.h"

#include <attr/libattr.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "files/replacement_file.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "support/faulty_syscalls.h"
#include "support/forwarding_syscalls.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::ForwardingSyscalls;
using test_support::ScratchDir;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultList[] = "system.posix_acl_default";

std::string GroupName(gid_t gid) {
  const struct group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : "group " + std::to_string(gid);
}

// One entry of a POSIX access list, as the kernel stores it.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t permissions;
  std::uint32_t id;
};
constexpr std::uint16_t kUserObj = 0x01;
constexpr std::uint16_t kUser = 0x02;
constexpr std::uint16_t kGroupObj = 0x04;
constexpr std::uint16_t kMask = 0x10;
constexpr std::uint16_t kOther = 0x20;
constexpr std::uint32_t kNoId = 0xffffffff;

// The value of system.posix_acl_access or _default: a version, then the
// entries, little-endian.
std::string AccessList(std::initializer_list<AclEntry> entries) {
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    }
  };
  put(2, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.permissions, 2);
    put(entry.id, 4);
  }
  return bytes;
}

// user::rw- user:nobody:rw- group::r-- mask::rw- other::r--, as
// `setfacl -m u:nobody:rw` leaves a file of mode 0644: its mode then shows
// the mask as the group's bits, 0664.
std::string NobodyMayWrite() {
  return AccessList({{kUserObj, 6, kNoId},
                     {kUser, 6, kNobody},
                     {kGroupObj, 4, kNoId},
                     {kMask, 6, kNoId},
                     {kOther, 4, kNoId}});
}

// What a file created with mode 0600 inherits from a directory whose
// default list is NobodyMayWrite: the mask and the others' entry cut to
// the mode.
std::string InheritedBy0600() {
  return AccessList({{kUserObj, 6, kNoId},
                     {kUser, 6, kNobody},
                     {kGroupObj, 4, kNoId},
                     {kMask, 0, kNoId},
                     {kOther, 0, kNoId}});
}

std::optional<std::string> AttributeOf(const char* path, const char* name) {
  char value[512];
  const ssize_t size = getxattr(path, name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

bool SetAttribute(const char* path, const char* name,
                  const std::string& value) {
  return setxattr(path, name, value.data(), value.size(), 0) == 0;
}

// A file system that takes a change of owner or mode without a word and
// keeps none, as some mounts of FAT volumes do.
class ForgetfulSyscalls final : public ForwardingSyscalls {
 public:
  ForgetfulSyscalls(Syscalls& next, bool owners, bool modes)
      : ForwardingSyscalls(next), owners_(owners), modes_(modes) {}
  int Fchown(int fd, uid_t owner, gid_t group) override {
    return owners_ ? 0 : ForwardingSyscalls::Fchown(fd, owner, group);
  }
  int Fchmod(int fd, mode_t mode) override {
    return modes_ ? 0 : ForwardingSyscalls::Fchmod(fd, mode);
  }

 private:
  bool owners_;
  bool modes_;
};

// "old", open for reading, and "new", created and open for writing (mode
// 0600, root's), in a scratch directory; `syscalls` between the file layer
// and the system.
class Pair {
 public:
  Pair(Syscalls& syscalls, mode_t old_mode, uid_t uid, gid_t gid,
       const std::function<void()>& arrange = {})
      : files_(syscalls) {
    scratch_.Write("old", "old line\r\n");
    EXPECT_EQ(chown("old", uid, gid), 0);
    EXPECT_EQ(chmod("old", old_mode), 0);
    if (arrange) arrange();
    EXPECT_EQ(files_.OpenForReading(old_, "old"), FileFailure{});
    EXPECT_EQ(new_.Create(), FileFailure{});
  }

  std::optional<OwnershipFailure> Take() { return new_.CopyOwnershipOf(old_); }
  static struct stat StatusOf(const char* name) {
    struct stat status {};
    EXPECT_EQ(stat(name, &status), 0) << name;
    return status;
  }

 private:
  ScratchDir scratch_;
  FileLayer files_;
  TextFile old_;
  ReplacementFile new_{files_, "new"};
};

class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root, to give files to another user";
    }
  }
};

struct OwnerRow {
  const char* what;
  mode_t old_mode;
  uid_t uid;
  gid_t gid;
  std::function<void(FaultySyscalls&)> fault;
  // What the run could not give, or nothing.
  std::optional<OwnershipStep> step;
  std::string reason;
};

TEST_F(OwnershipTest, OwnerAndModeAreGivenOrTheStepThatFailedIsNamed) {
  const std::string nogroup = GroupName(kNoGroup);
  const OwnerRow rows[] = {
      {"root gives the file away", 0640, kNobody, kNoGroup,
       [](FaultySyscalls&) {}, std::nullopt, ""},
      {"the owner may not be given", 0644, kNobody, kNoGroup,
       [](FaultySyscalls& f) { f.FailFrom(Call::kFchown, 1, EPERM); },
       OwnershipStep::kOwner,
       "Operation not permitted: it belongs to nobody (group " + nogroup +
           "); run Kestro as root or as nobody"},
      {"only the group may not be given", 0644, 0, kNoGroup,
       [](FaultySyscalls& f) { f.FailFrom(Call::kFchown, 1, EPERM); },
       OwnershipStep::kOwner,
       "Operation not permitted: it belongs to root (group " + nogroup +
           "); run Kestro as root with group " + nogroup},
      // A file system without owners or modes: what the new file has is
      // all that it can have.
      {"no owners nor modes, and the new file has them", 0600, 0, 0,
       [](FaultySyscalls& f) {
         f.FailFrom(Call::kFchown, 1, ENOSYS);
         f.FailFrom(Call::kFchmod, 1, EPERM);
       },
       std::nullopt, ""},
      {"no owners, and the new file has another", 0600, kNobody, kNoGroup,
       [](FaultySyscalls& f) { f.FailFrom(Call::kFchown, 1, ENOSYS); },
       OwnershipStep::kOwner,
       "Function not implemented: it belongs to nobody (group " + nogroup +
           "); run Kestro as root or as nobody"},
      {"no modes, and the new file has another", 0640, 0, 0,
       [](FaultySyscalls& f) { f.FailFrom(Call::kFchmod, 1, EPERM); },
       OwnershipStep::kPermissions, "mode 0640: Operation not permitted"},
      {"the old file's status cannot be read", 0644, 0, 0,
       [](FaultySyscalls& f) {
         f.FailNth(Call::kFstat, f.Count(Call::kFstat) + 1, EIO);
       },
       OwnershipStep::kOwner, "Input/output error"},
  };
  for (const OwnerRow& row : rows) {
    SCOPED_TRACE(row.what);
    PosixSyscalls posix;
    FaultySyscalls faulty(posix);
    Pair pair(faulty, row.old_mode, row.uid, row.gid);
    row.fault(faulty);
    const auto refused = pair.Take();
    ASSERT_EQ(refused.has_value(), row.step.has_value())
        << (refused ? refused->reason : "given");
    const struct stat old_status = Pair::StatusOf("old");
    EXPECT_EQ(old_status.st_uid, row.uid);
    EXPECT_EQ(old_status.st_mode & 07777, row.old_mode);
    if (refused) {
      EXPECT_EQ(refused->step, *row.step);
      EXPECT_EQ(refused->reason, row.reason);
      continue;
    }
    const struct stat new_status = Pair::StatusOf("new");
    EXPECT_EQ(new_status.st_uid, row.uid);
    EXPECT_EQ(new_status.st_gid, row.gid);
    EXPECT_EQ(new_status.st_mode & 07777, row.old_mode);
  }
}

// A call that reports success proves nothing: what the new file has is
// checked afterwards.
TEST_F(OwnershipTest, FileSystemThatKeepsNoOwnerOrModeIsFound) {
  const std::string nogroup = GroupName(kNoGroup);
  const struct {
    const char* what;
    bool owners;  // the changes of owner taken and forgotten
    bool modes;
    mode_t old_mode;
    uid_t uid;
    std::optional<OwnershipStep> step;
    std::string reason;
  } rows[] = {
      {"owner forgotten", true, false, 0644, kNobody, OwnershipStep::kOwner,
       "the file system kept root (group root) instead of nobody (group " +
           nogroup + ")"},
      {"mode forgotten", false, true, 0640, 0, OwnershipStep::kPermissions,
       "mode 0640: the file system kept mode 0600"},
      {"both forgotten, and the new file has them", true, true, 0600, 0,
       std::nullopt, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PosixSyscalls posix;
    ForgetfulSyscalls forgetful(posix, row.owners, row.modes);
    Pair pair(forgetful, row.old_mode, row.uid, row.uid);
    const auto refused = pair.Take();
    ASSERT_EQ(refused.has_value(), row.step.has_value())
        << (refused ? refused->reason : "given");
    if (refused) {
      EXPECT_EQ(refused->step, *row.step);
      EXPECT_EQ(refused->reason, row.reason);
    }
  }
}

// The scratch directory's file system takes user attributes and access
// lists, or the attribute tests say why they cannot run.
std::optional<std::string> AttributesMissing() {
  ScratchDir scratch;
  scratch.Write("probe", "");
  if (!SetAttribute("probe", "user.probe", "1")) {
    return std::string("no user attributes here: ") + std::strerror(errno);
  }
  if (!SetAttribute("probe", kAccessList, NobodyMayWrite())) {
    return std::string("no access lists here: ") + std::strerror(errno);
  }
  return std::nullopt;
}

struct AttributeRow {
  const char* what;
  // Run in the scratch directory once "old" exists, before "new" does.
  std::function<void()> arrange;
  std::function<void(FaultySyscalls&)> fault;
  std::optional<std::string> refused;  // the reason, when not given
  // Each attribute the new file then has, or lacks (nullopt).
  std::vector<std::pair<const char*, std::optional<std::string>>> after;
  mode_t new_mode;
};

TEST_F(OwnershipTest, AttributesAreGivenOrTheOneThatFailedIsNamed) {
  if (auto missing = AttributesMissing()) GTEST_SKIP() << *missing;
  const auto set = [](const char* name, std::string value) {
    return [=] { EXPECT_TRUE(SetAttribute("old", name, value)) << name; };
  };
  const auto no_fault = [](FaultySyscalls&) {};
  const std::string acl = NobodyMayWrite();
  const bool evm_skipped =
      attr_copy_action("security.evm", nullptr) == ATTR_ACTION_SKIP;
  const AttributeRow rows[] = {
      // The mask shows as the group's bits; under the list the group may
      // still only read.
      {"a user attribute and an access list",
       [=] {
         set("user.x", "y")();
         set(kAccessList, acl)();
       },
       no_fault,
       std::nullopt,
       {{"user.x", "y"}, {kAccessList, acl}},
       0664},
      {"attributes that only root may set",
       [=] {
         set("security.kestro", "label")();
         set("trusted.kestro", "t")();
       },
       no_fault,
       std::nullopt,
       {{"security.kestro", "label"}, {"trusted.kestro", "t"}},
       0644},
      // The directory's default list gives every new file an access list;
      // the old file has none.
      {"an inherited access list that the old file lacks",
       [=] { EXPECT_TRUE(SetAttribute(".", kDefaultList, acl)); },
       no_fault,
       std::nullopt,
       {{kAccessList, std::nullopt}},
       0644},
      {"an access list that the new file cannot take",
       set(kAccessList, acl),
       [](FaultySyscalls& f) { f.FailFrom(Call::kFsetxattr, 1, ENOTSUP); },
       "attribute system.posix_acl_access: Operation not supported",
       {{kAccessList, std::nullopt}},
       0600},
      {"a file system without attributes",
       [] {},
       [](FaultySyscalls& f) { f.FailFrom(Call::kFlistxattr, 1, ENOTSUP); },
       std::nullopt,
       {},
       0644},
      {"attributes that cannot be listed",
       set("user.x", "y"),
       [](FaultySyscalls& f) { f.FailFrom(Call::kFlistxattr, 1, EIO); },
       "listing the attributes: Input/output error",
       {{"user.x", std::nullopt}},
       0600},
      {"an inherited access list that cannot be removed",
       [=] { EXPECT_TRUE(SetAttribute(".", kDefaultList, acl)); },
       [](FaultySyscalls& f) { f.FailFrom(Call::kFremovexattr, 1, EPERM); },
       "removing attribute system.posix_acl_access: Operation not permitted",
       {{kAccessList, InheritedBy0600()}},
       0600},
      // A label that every new file gets needs no right to set it.
      {"an attribute that the new file already has",
       [=] {
         EXPECT_TRUE(SetAttribute(".", kDefaultList, acl));
         set(kAccessList, InheritedBy0600())();
       },
       [](FaultySyscalls& f) { f.FailFrom(Call::kFsetxattr, 1, EPERM); },
       std::nullopt,
       {{kAccessList, InheritedBy0600()}},
       0600},
      {"a name that would steer a terminal",
       set("user.\x1b[2J", "v"),
       [](FaultySyscalls& f) { f.FailFrom(Call::kFsetxattr, 1, EPERM); },
       "attribute user.?[2J: Operation not permitted",
       {},
       0600},
  };
  for (const AttributeRow& row : rows) {
    SCOPED_TRACE(row.what);
    PosixSyscalls posix;
    FaultySyscalls faulty(posix);
    Pair pair(faulty, 0644, 0, 0, row.arrange);
    row.fault(faulty);
    const auto refused = pair.Take();
    ASSERT_EQ(refused.has_value(), row.refused.has_value())
        << (refused ? refused->reason : "given");
    if (refused) {
      EXPECT_EQ(refused->step, OwnershipStep::kAttributes);
      EXPECT_EQ(refused->reason, *row.refused);
    }
    for (const auto& [name, value] : row.after) {
      EXPECT_EQ(AttributeOf("new", name), value) << name;
    }
    EXPECT_EQ(Pair::StatusOf("new").st_mode & 07777, row.new_mode);
  }
  if (evm_skipped) {
    SCOPED_TRACE("an attribute that only the kernel writes");
    PosixSyscalls posix;
    Pair pair(posix, 0644, 0, 0, set("security.evm", "forged"));
    EXPECT_FALSE(pair.Take());
    EXPECT_EQ(AttributeOf("new", "security.evm"), std::nullopt);
  }
}

}  // namespace
}  // namespace kestro
