#ifndef KESTRO_TESTS_SUPPORT_FILE_STATE_H_
#define KESTRO_TESTS_SUPPORT_FILE_STATE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace kestro::test_support {

// What a name holds after a run, as a failure table states it.
struct FileState {
  enum class Kind { kAbsent, kDirectory, kFifo, kSymbolicLink, kBytes };

  static FileState Absent() { return {Kind::kAbsent, {}}; }
  static FileState Directory() { return {Kind::kDirectory, {}}; }
  static FileState Fifo() { return {Kind::kFifo, {}}; }
  static FileState SymbolicLink() { return {Kind::kSymbolicLink, {}}; }
  static FileState Bytes(std::string bytes) {
    return {Kind::kBytes, std::move(bytes)};
  }

  Kind kind;
  std::string bytes;  // the whole content, for kBytes
};

// Checks the entry `name` of the current directory against `want`, without
// following a link; a read-only file is read all the same.
inline void ExpectFileState(const std::string& name, const FileState& want) {
  struct stat status {};
  const bool present = lstat(name.c_str(), &status) == 0;
  using Kind = FileState::Kind;
  switch (want.kind) {
    case Kind::kAbsent:
      EXPECT_FALSE(present) << name << " should be absent";
      return;
    case Kind::kDirectory:
      EXPECT_TRUE(present && S_ISDIR(status.st_mode)) << name;
      return;
    case Kind::kFifo:
      EXPECT_TRUE(present && S_ISFIFO(status.st_mode)) << name;
      return;
    case Kind::kSymbolicLink:
      EXPECT_TRUE(present && S_ISLNK(status.st_mode)) << name;
      return;
    case Kind::kBytes: {
      ASSERT_TRUE(present && S_ISREG(status.st_mode)) << name;
      std::ifstream in(name, std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      EXPECT_EQ(bytes, want.bytes) << name;
      return;
    }
  }
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_FILE_STATE_H_
