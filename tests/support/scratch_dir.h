#ifndef KESTRO_TESTS_SUPPORT_SCRATCH_DIR_H_
#define KESTRO_TESTS_SUPPORT_SCRATCH_DIR_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestro::test_support {

// A fresh directory that is the current directory while the object lives,
// since the program's file names are relative to it. Removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/kestro-test-XXXXXX";
    previous_ = std::filesystem::current_path();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed for " << pattern;
      return;
    }
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous_);
    if (path_.empty()) return;
    std::error_code ignored;
    // Read-only entries would block removal for a non-root user. A link is
    // left alone: chmod would change what it points to.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(path_, ignored)) {
      if (entry.is_symlink(ignored)) continue;
      std::filesystem::permissions(entry.path(),
                                   std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void Write(const std::string& name, const std::string& bytes) const {
    WriteHere(path_ / name, bytes);
  }
  // Writes a file relative to the current directory, for the moments when
  // a test acts as another program in it.
  static void WriteHere(const std::filesystem::path& name,
                        const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << name;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) ADD_FAILURE() << "cannot read " << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const {
    std::error_code ignored;
    return std::filesystem::exists(
        std::filesystem::symlink_status(path_ / name, ignored));
  }
  // The names in the directory, sorted.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Takes the owner-write bit away: the program's "read-only".
  void MakeReadOnly(const std::string& name) const {
    chmod((path_ / name).c_str(), 0444);
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_SCRATCH_DIR_H_
