#ifndef KESTRO_TESTS_SUPPORT_SHARED_CHILD_H_
#define KESTRO_TESTS_SUPPORT_SHARED_CHILD_H_

#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstddef>
#include <new>

namespace kestro::test_support {

// Memory that a test and the process it forks both see: lock-free atomics
// there let the child count and the test read.
inline void* MapShared(std::size_t size) {
  void* shared = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::bad_alloc();
  return shared;
}

// Waits for the child `pid` (none: -1) to end, and forgets it; true when it
// was none or exited with 0.
inline bool ReapChild(pid_t& pid) {
  if (pid <= 0) return true;
  int status = 0;
  const bool reaped = waitpid(pid, &status, 0) == pid;
  pid = -1;
  return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_SHARED_CHILD_H_
