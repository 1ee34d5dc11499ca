#ifndef KESTRO_TESTS_SUPPORT_LOOP_FILE_SYSTEM_H_
#define KESTRO_TESTS_SUPPORT_LOOP_FILE_SYSTEM_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestro::test_support {

// A real file system of a given type ("ext4", "btrfs") made on a sparse
// image file and mounted at `where` through a loop device of its own, for
// what only a real file system shows: its file flags, a disk that reads
// slowly. Needs root, the loop driver and the type's mkfs; a test skips
// where it cannot be made (mounted() is false). Unmounted, the loop device
// let go and the image removed when it goes.
class LoopFileSystem {
 public:
  LoopFileSystem(const std::filesystem::path& where, const std::string& type,
                 const std::string& size = "300M")
      : where_(where), image_(where.string() + ".img") {
    if (MakeImage(type, size)) Attach(image_);
  }
  // The same on a disk that reads at most `bytes_per_second`, evenly: the
  // loop device reads the image through `slow_disk` (tests/pty/slow_disk),
  // which also needs FUSE.
  LoopFileSystem(const std::filesystem::path& where, const std::string& type,
                 const std::string& size, const char* slow_disk,
                 std::uint64_t bytes_per_second)
      : where_(where), image_(where.string() + ".img") {
    if (!MakeImage(type, size)) return;
    slow_view_ = where.string() + ".slow";
    std::filesystem::create_directories(slow_view_);
    const std::string rate = std::to_string(bytes_per_second);
    slow_disk_ = fork();
    if (slow_disk_ == 0) {
      execl(slow_disk, slow_disk, image_.c_str(), slow_view_.c_str(),
            rate.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::filesystem::path slow_image = slow_view_ / "disk.img";
    for (int tries = 0; tries < 500; ++tries) {
      std::error_code missing;
      if (std::filesystem::exists(slow_image, missing)) {
        Attach(slow_image);
        if (mounted_) LimitRequests();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~LoopFileSystem() {
    // A current directory inside the mount would keep it busy.
    std::error_code ignored;
    if (std::filesystem::current_path(ignored) == where_) {
      std::filesystem::current_path(where_.parent_path(), ignored);
    }
    if (mounted_ && !Run("umount " + where_.string()))
      ADD_FAILURE() << "umount";
    if (!device_.empty() && !Run("losetup -d " + device_)) {
      ADD_FAILURE() << "losetup -d " << device_;
    }
    if (slow_disk_ > 0) {
      if (!Run("umount " + slow_view_.string())) {
        kill(slow_disk_, SIGTERM);
        Run("umount -l " + slow_view_.string());
      }
      waitpid(slow_disk_, nullptr, 0);
      std::filesystem::remove(slow_view_, ignored);
    }
    std::filesystem::remove(image_, ignored);
  }
  LoopFileSystem(const LoopFileSystem&) = delete;
  LoopFileSystem& operator=(const LoopFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& where() const { return where_; }

  // Writes a file's pages out and drops them from the page cache, so that
  // its next reads come from the disk. (Mounting again would not do: a
  // mount that another mount namespace shares keeps its cache.)
  static bool DropFromCache(const std::filesystem::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool dropped =
        fsync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(fd);
    return dropped;
  }

 private:
  bool MakeImage(const std::string& type, const std::string& size) {
    std::filesystem::create_directories(where_);
    const std::string force = type == "btrfs" ? " -f" : " -F";
    return Run("truncate -s " + size + " " + image_.string()) &&
           Run("mkfs." + type + " -q" + force + " " + image_.string());
  }
  void Attach(const std::filesystem::path& image) {
    device_ = Output("losetup -f --show " + image.string());
    if (!device_.empty()) {
      mounted_ = Run("mount " + device_ + " " + where_.string());
    }
  }
  // The read-ahead and request size of most disks (128 KiB), where a loop
  // device takes its backing file's (megabytes): a read then waits for
  // what it asked for, not for a whole large request. The device's own
  // limits come back before it is let go.
  void LimitRequests() {
    for (const char* limit : {"read_ahead_kb", "max_sectors_kb"}) {
      const std::string file = QueueFile(limit);
      std::ifstream in(file);
      std::string before;
      in >> before;
      if (!WriteQueueFile(file, "128")) ADD_FAILURE() << file;
      limits_before_.emplace_back(file, before);
    }
  }
  void RestoreLimits() {
    for (const auto& [file, before] : limits_before_) {
      if (!WriteQueueFile(file, before)) ADD_FAILURE() << file;
    }
  }
  std::string QueueFile(const char* limit) const {
    return "/sys/block/" + std::filesystem::path(device_).filename().string() +
           "/queue/" + limit;
  }
  static bool WriteQueueFile(const std::string& file,
                             const std::string& value) {
    std::ofstream out(file);
    return static_cast<bool>(out << value << std::flush);
  }
  static bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  // The command's first line of output, or nothing when it failed.
  static std::string Output(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return {};
    char line[256] = {};
    const bool got = fgets(line, sizeof line, pipe) != nullptr;
    if (pclose(pipe) != 0 || !got) return {};
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
      text.pop_back();
    }
    return text;
  }

  std::filesystem::path where_;
  std::filesystem::path image_;
  std::filesystem::path slow_view_;
  pid_t slow_disk_ = -1;
  std::vector<std::pair<std::string, std::string>> limits_before_;
  std::string device_;
  bool mounted_ = false;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_LOOP_FILE_SYSTEM_H_
