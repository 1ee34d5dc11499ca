// Which names the file layer treats as files, and what opening, creating,
// erasing and renaming do to the files behind them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "files/replacement_file.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "support/copied_lines.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::ScratchDir;

constexpr FileFailure System(int error) { return FileFailure::System(error); }
// ELOOP is what open gives for a symbolic link when told not to follow it; the expected failure
// carries the finding and this errno together.
constexpr FileFailure kLink{FileFinding::kSymbolicLink, ELOOP};

// Fills a scratch directory with one entry of each kind that the tests name. The names are
// relative, so scratch_ has to make its directory the current one, and as a member it is built
// before the constructor's body runs.
class TextFileNamesTest : public ::testing::Test {
 protected:
  TextFileNamesTest() {
    scratch_.Write("file.txt", "content\r\n");
    scratch_.Write(".hidden", "h\r\n");
    scratch_.Write("readonly.txt", "keep\r\n");
    scratch_.MakeReadOnly("readonly.txt");
    std::filesystem::create_directory("dir");
    // Nothing opens the other end of this FIFO, so a plain blocking open for reading would wait
    // forever.
    EXPECT_EQ(mkfifo("fifo", 0666), 0);
    std::filesystem::create_symlink("file.txt", "link_to_file");
    std::filesystem::create_symlink("dir", "link_to_dir");
    std::filesystem::create_symlink("nowhere", "dangling");
    scratch_.Write("linked_a", "two names\r\n");
    // A second hard link: both names lead to the same file, so a change made through linked_a
    // would show in linked_b.
    EXPECT_EQ(link("linked_a", "linked_b"), 0);
  }

  ScratchDir scratch_;
  PosixSyscalls syscalls_;
  FileLayer files_{syscalls_};
};

// Links are followed here: link_to_file counts as a file, although opening it is refused further
// down, and link_to_dir does not, because its target is a directory. A trailing slash demands a
// directory, so even file.txt/ is no file.
TEST_F(TextFileNamesTest, FileExistsOnlyForRegularFiles) {
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"file.txt", true},     {".hidden", true},    {"readonly.txt", true},
      {"link_to_file", true}, {"", false},          {"missing", false},
      {"dir", false},         {"fifo", false},      {"link_to_dir", false},
      {"dangling", false},    {"/dev/null", false}, {"dir/", false},
      {"file.txt/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files_.FileExists(c.name), c.exists) << "'" << c.name << "'";
  }
}

// A failed operation leaves nothing behind that changes the next one.
TEST_F(TextFileNamesTest, AFailureChangesNothingThatFollows) {
  TextFile closed;
  EXPECT_EQ(files_.CloseTextFile(closed), FileFailure{FileFinding::kNotOpen});
  EXPECT_TRUE(files_.FileExists("file.txt"));
  EXPECT_FALSE(files_.FileExists("missing"));
  TextFile file;
  EXPECT_EQ(files_.OpenForReading(file, "file.txt"), FileFailure{});
  std::string line;
  EXPECT_TRUE(ReadLine(files_, file, line));
  EXPECT_EQ(line, "content");
}

// The three openings on names that are not usable: each fails, leaves the
// handle closed and the entry as it was, and none hangs on the FIFO.
TEST_F(TextFileNamesTest, OpeningWhatIsNotAFileFails) {
  enum Opening { kRead, kCreate, kAppend };
  // Creating gives EEXIST for a name that is taken, even by a dangling link, as an exclusive
  // create does not follow links. A directory can be opened for reading, so there the refusal is
  // the layer's own finding; opening it for writing already fails in the system with EISDIR.
  const struct {
    Opening opening;
    const char* name;
    FileFailure failure;  // none: any failure
  } cases[] = {
      {kRead, "missing", System(ENOENT)},
      {kRead, "dir", {FileFinding::kNotRegular}},
      {kRead, "fifo", {FileFinding::kNotRegular}},
      {kRead, "dangling", kLink},
      {kRead, "/dev/null", {FileFinding::kNotRegular}},
      {kRead, "link_to_file", kLink},
      {kCreate, "dir", System(EEXIST)},
      {kCreate, "fifo", System(EEXIST)},
      {kCreate, "no_dir/file", System(ENOENT)},
      {kCreate, "link_to_file", System(EEXIST)},
      {kCreate, "dangling", System(EEXIST)},
      {kCreate, "readonly.txt", System(EEXIST)},
      {kCreate, "file.txt", System(EEXIST)},
      {kAppend, "dir", System(EISDIR)},
      {kAppend, "fifo", {FileFinding::kNotRegular}},
      // Root may open it for writing: the layer's own check refuses then.
      {kAppend, "readonly.txt",
       geteuid() == 0 ? FileFailure{FileFinding::kReadOnly} : System(EACCES)},
      {kAppend, "link_to_file", kLink},
      {kAppend, "dangling", kLink},
      {kAppend, "linked_a", {FileFinding::kSecondName}},
  };
  for (const auto& c : cases) {
    TextFile file;
    FileFailure failure;
    switch (c.opening) {
      case kRead:
        failure = files_.OpenForReading(file, c.name);
        break;
      case kCreate:
        failure = files_.CreateTextFile(file, c.name);
        break;
      case kAppend:
        failure = files_.OpenForAppending(file, c.name);
        break;
    }
    EXPECT_TRUE(failure.failed()) << c.opening << " " << c.name;
    if (c.failure.failed()) {
      EXPECT_EQ(failure, c.failure) << c.opening << " " << c.name;
    }
    EXPECT_FALSE(file.is_open()) << c.opening << " " << c.name;
    EXPECT_EQ(file.name(), c.name);
  }
  EXPECT_EQ(scratch_.Read("file.txt"), "content\r\n") << "behind the link";
  EXPECT_EQ(scratch_.Read("readonly.txt"), "keep\r\n");
  EXPECT_EQ(scratch_.Read("linked_b"), "two names\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink("dangling"));
  EXPECT_FALSE(scratch_.Exists("nowhere")) << "nothing created behind a link";
}

// Reading takes files that appending refuses: readonly.txt and linked_a fail in the table above
// with kAppend.
TEST_F(TextFileNamesTest, ReadOnlyHiddenAndTwiceNamedFilesCanBeRead) {
  for (const char* name : {"readonly.txt", ".hidden", "linked_a"}) {
    TextFile file;
    EXPECT_EQ(files_.OpenForReading(file, name), FileFailure{}) << name;
    std::string line;
    EXPECT_TRUE(ReadLine(files_, file, line)) << name;
    EXPECT_FALSE(line.empty()) << name;
    EXPECT_EQ(files_.CloseTextFile(file), FileFailure{}) << name;
  }
}

TEST_F(TextFileNamesTest, NamesAreCutTo79Characters) {
  // The cut applies on removal as well as on creation, so the same 100-character name finds the
  // 79-character file again.
  const std::string long_name(100, 'n');
  const std::string cut_name(79, 'n');
  TextFile file;
  EXPECT_EQ(files_.CreateTextFile(file, long_name), FileFailure{});
  EXPECT_EQ(files_.CloseTextFile(file), FileFailure{});
  EXPECT_EQ(file.name(), cut_name);
  EXPECT_TRUE(scratch_.Exists(cut_name));
  EXPECT_EQ(files_.RemoveLeftover(long_name), FileFailure{});
  EXPECT_FALSE(scratch_.Exists(cut_name));
}

// What an interrupted run may have left is removed only when it is plainly
// a file of its own; a link or anything odd stays, and so does its target.
TEST_F(TextFileNamesTest, LeftoverIsRemovedOnlyWhenAPlainWritableFile) {
  // The two flags are separate because a missing file is neither a failure nor something removed.
  const struct {
    const char* name;
    bool fails;
    bool removed;
  } cases[] = {
      {"file.txt", false, true},     {"missing", false, false},
      {"readonly.txt", true, false}, {"dir", true, false},
      {"fifo", true, false},         {"link_to_file", true, false},
      {"dangling", true, false},     {"linked_a", true, false},
  };
  for (const auto& c : cases) {
    // Taken before the call, so that one expectation serves rows with and without an entry: for
    // missing it stays false, and a refused entry must stay as it was.
    const bool was_there = scratch_.Exists(c.name);
    EXPECT_EQ(files_.RemoveLeftover(c.name).failed(), c.fails) << c.name;
    EXPECT_EQ(scratch_.Exists(c.name), was_there && !c.removed) << c.name;
  }
  EXPECT_EQ(scratch_.Read("linked_b"), "two names\r\n");
  EXPECT_TRUE(std::filesystem::is_directory("dir"));
}

TEST_F(TextFileNamesTest, SameFileSeesTheNameMovedOrTaken) {
  const struct {
    const char* what;
    void (*change)();
    bool same;
  } cases[] = {
      {"unchanged", [] {}, true},
      {"renamed away", [] { std::filesystem::rename("log", "log.old"); },
       false},
      {"renamed away, a new file in its place",
       [] {
         // The copy has the same content but is another file, so comparing contents would not
         // notice the change.
         std::filesystem::rename("log", "log.old");
         std::filesystem::copy_file("log.old", "log");
       },
       false},
      {"a link in its place",
       [] {
         // The link leads back to the very file that is open. A check that followed it would
         // answer true; the name itself has to be looked at.
         std::filesystem::rename("log", "log.old");
         std::filesystem::create_symlink("log.old", "log");
       },
       false},
      {"removed", [] { std::filesystem::remove("log"); }, false},
  };
  for (const auto& c : cases) {
    // Clears what the previous row left. Removing a missing name is no error, and removing a link
    // leaves its target alone.
    std::filesystem::remove("log");
    std::filesystem::remove("log.old");
    scratch_.Write("log", "line\r\n");
    TextFile file;
    ASSERT_EQ(files_.OpenForReading(file, "log"), FileFailure{}) << c.what;
    c.change();
    EXPECT_EQ(files_.SameFile(file), c.same) << c.what;
  }
  TextFile closed;
  EXPECT_FALSE(files_.SameFile(closed));
}

class ReplacementFileTest : public TextFileNamesTest {
 protected:
  // The old file open for reading, the new one written and open.
  void OpenBoth(mode_t old_mode) {
    scratch_.Write("old", "old line\r\nmore\r\n");
    chmod("old", old_mode);
    ASSERT_EQ(files_.OpenForReading(old_, "old"), FileFailure{});
    ASSERT_EQ(new_.Create(), FileFailure{});
    ASSERT_EQ(files_.WriteLine(new_.file(), "new line"), FileFailure{});
  }

  TextFile old_;
  ReplacementFile new_{files_, "new"};
};

TEST_F(ReplacementFileTest, NewFileTakesTheNameAndTheModeInOneStep) {
  OpenBoth(0640);
  EXPECT_FALSE(new_.CopyOwnershipOf(old_));
  EXPECT_EQ(new_.Commit(old_), FileFailure{});
  EXPECT_EQ(new_.file().name(), "old");
  EXPECT_FALSE(scratch_.Exists("new"));
  // The line was still in the new file's buffer; Commit has to write it out before the rename, or
  // the name would lead to an incomplete file.
  EXPECT_EQ(scratch_.Read("old"), "new line\r\n") << "written before";
  struct stat status {};
  ASSERT_EQ(stat("old", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  // Both stay open: the old file can still be read to its end, and what is
  // written now lands in the new one.
  std::string line;
  // The rename took away the old file's name, not the file: the open descriptor still reaches its
  // content.
  EXPECT_TRUE(ReadLine(files_, old_, line));
  EXPECT_EQ(line, "old line");
  EXPECT_EQ(files_.WriteLine(new_.file(), "later"), FileFailure{});
  EXPECT_EQ(files_.CloseTextFile(new_.file()), FileFailure{});
  EXPECT_EQ(files_.CloseTextFile(old_), FileFailure{});
  EXPECT_EQ(scratch_.Read("old"), "new line\r\nlater\r\n");
  // After a commit the file goes by the name old, so a Discard that still removed its file would
  // delete the log.
  new_.Discard();
  EXPECT_EQ(scratch_.Read("old"), "new line\r\nlater\r\n")
      << "a committed file is the log now";
}

TEST_F(ReplacementFileTest, ReadOnlyFileIsNotTakenOver) {
  // 0444 has no write bit. The refusal is expected for root too, whom the system would let write,
  // so it has to come from the mode and not from a failed open.
  OpenBoth(0444);
  const auto refused = new_.CopyOwnershipOf(old_);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->step, OwnershipStep::kReadOnly);
  EXPECT_EQ(new_.file().name(), "new");
  EXPECT_EQ(files_.CloseTextFile(new_.file()), FileFailure{});
  EXPECT_EQ(scratch_.Read("new"), "new line\r\n");
  EXPECT_EQ(scratch_.Read("old"), "old line\r\nmore\r\n");
  struct stat status {};
  // RemoveLeftover refuses a read-only file, so a new file that had already been given 0444 could
  // not be cleared away by a later run.
  ASSERT_EQ(stat("new", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u) << "still removable as a leftover";
}

TEST_F(ReplacementFileTest, NothingIsReplacedByAFileNoLongerOpen) {
  OpenBoth(0644);
  ASSERT_EQ(files_.CloseTextFile(new_.file()), FileFailure{});
  // Commit needs the handle open and fails before it renames, so both names keep their content.
  EXPECT_EQ(new_.Commit(old_), FileFailure{FileFinding::kNotOpen});
  EXPECT_FALSE(new_.committed());
  EXPECT_EQ(scratch_.Read("new"), "new line\r\n");
  EXPECT_EQ(scratch_.Read("old"), "old line\r\nmore\r\n");
}

TEST_F(ReplacementFileTest, RootGivesTheNewFileTheOldOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  OpenBoth(0660);
  // The owner changes after old_ was opened, so it has to be looked up when it is copied, not
  // remembered from the opening.
  ASSERT_EQ(chown("old", 65534, 65534), 0);
  EXPECT_FALSE(new_.CopyOwnershipOf(old_));
  EXPECT_EQ(new_.Commit(old_), FileFailure{});
  struct stat status {};
  ASSERT_EQ(stat("old", &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
  EXPECT_EQ(status.st_mode & 07777, 0660u);
}

TEST_F(TextFileNamesTest, DiscardRemovesOnlyTheFilesOwnName) {
  ReplacementFile file(files_, "partial");
  ASSERT_EQ(file.Create(), FileFailure{});
  ASSERT_EQ(files_.WriteLine(file.file(), "never written"), FileFailure{});
  file.Discard();
  EXPECT_FALSE(file.file().is_open());
  EXPECT_FALSE(scratch_.Exists("partial"));
  ASSERT_EQ(file.Create(), FileFailure{});
  std::filesystem::rename("partial", "moved");
  scratch_.Write("partial", "someone else's\r\n");
  // The name now leads to a different file than the open handle does. Discard has to notice that
  // and leave both the stranger and the moved file in place.
  file.Discard();
  EXPECT_EQ(scratch_.Read("partial"), "someone else's\r\n");
  EXPECT_TRUE(scratch_.Exists("moved"));
}

}  // namespace
}  // namespace kestro
