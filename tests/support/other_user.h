#ifndef KESTRO_TESTS_SUPPORT_OTHER_USER_H_
#define KESTRO_TESTS_SUPPORT_OTHER_USER_H_

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace kestro::test_support {

// Who a child process runs as: its user, its group and its supplementary
// groups.
struct UserIdentity {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

// The unprivileged user that every Linux system has.
inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

inline UserIdentity Nobody() { return {kNobodyUid, kNobodyGid, {}}; }

// Takes on `user` for good, groups first while the right to change them is
// still there; false when the system refuses (only root may).
inline bool BecomeUser(const UserIdentity& user) {
  return setgroups(user.groups.size(), user.groups.data()) == 0 &&
         setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

// Runs `action` in a child process as `user`, as another program of that
// user would act in a shared directory. What `action` returns (0, or an
// errno value saying why it failed); 255 when the child could not become
// `user`.
inline int AsUser(const UserIdentity& user,
                  const std::function<int()>& action) {
  const pid_t pid = fork();
  if (pid == 0) _exit(BecomeUser(user) ? action() : 255);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return 254;
  }
  return WEXITSTATUS(status);
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_OTHER_USER_H_
