#ifndef KESTRO_TESTS_SUPPORT_DIRECTORY_SNAPSHOT_H_
#define KESTRO_TESTS_SUPPORT_DIRECTORY_SNAPSHOT_H_

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace kestro::test_support {

// Everything a run could change in a directory: each entry's bytes, type,
// mode, inode and modification time, and the directory's own modification
// time, which any name created and removed again moves on.
class DirectorySnapshot {
 public:
  explicit DirectorySnapshot(const std::filesystem::path& directory) {
    directory_ = Describe(directory);
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      entries_[entry.path().filename().string()] = Describe(entry.path());
    }
  }

  bool operator==(const DirectorySnapshot&) const = default;

  // The names and what differs, for a failing check.
  friend std::ostream& operator<<(std::ostream& out,
                                  const DirectorySnapshot& snapshot) {
    out << "directory " << snapshot.directory_ << "\n";
    for (const auto& [name, description] : snapshot.entries_) {
      out << name << ": " << description << "\n";
    }
    return out;
  }

 private:
  static std::string Describe(const std::filesystem::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return "missing";
    std::string text = "mode " + std::to_string(status.st_mode) + " inode " +
                       std::to_string(status.st_ino) + " mtime " +
                       std::to_string(status.st_mtim.tv_sec) + "." +
                       std::to_string(status.st_mtim.tv_nsec);
    if (S_ISREG(status.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      text += " bytes " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

  std::string directory_;
  std::map<std::string, std::string> entries_;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_DIRECTORY_SNAPSHOT_H_
