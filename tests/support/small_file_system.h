#ifndef KESTRO_TESTS_SUPPORT_SMALL_FILE_SYSTEM_H_
#define KESTRO_TESTS_SUPPORT_SMALL_FILE_SYSTEM_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace kestro::test_support {

// A file system of its own, small enough to fill. Needs the right to mount
// (root on Linux); a test skips where it cannot be mounted.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& where, const char* size)
      : where_(where) {
    mkdir(where_.c_str(), 0755);
    const std::string command = "mount -t tmpfs -o size=" + std::string(size) +
                                " kestro-test " + where_ + " 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) {
      const std::string command = "umount " + where_;
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << "umount";
    }
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string where_;
  bool mounted_ = false;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_SMALL_FILE_SYSTEM_H_
