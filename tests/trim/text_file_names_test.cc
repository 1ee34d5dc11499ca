// Which names the file layer treats as files, and what opening, creating,
// erasing and renaming do to the files behind them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "trim/syscalls.h"
#include "trim/text_file.h"

namespace kestro {
namespace {

using testing::ScratchDir;

// One directory entry of each kind that the tests name: plain, hidden and read-only files, a
// directory, a FIFO, and links to a file, to a directory and to nothing. GoogleTest builds a new
// fixture for each test, so a test may erase or rename entries without affecting the next.
class TextFileNamesTest : public ::testing::Test {
 protected:
  TextFileNamesTest() {
    scratch_.Write("file.txt", "content\r\n");
    scratch_.Write(".hidden", "h\r\n");
    scratch_.Write("readonly.txt", "keep\r\n");
    scratch_.MakeReadOnly("readonly.txt");
    std::filesystem::create_directory("dir");
    // A constructor cannot use the ASSERT macros, which return from the function they stand in, so
    // a failure here is reported and the test goes on.
    EXPECT_EQ(mkfifo("fifo", 0666), 0);
    std::filesystem::create_symlink("file.txt", "link_to_file");
    std::filesystem::create_symlink("dir", "link_to_dir");
    // The target must never be created: tests rely on this link dangling and later check that
    // nothing has appeared behind it.
    std::filesystem::create_symlink("nowhere", "dangling");
  }

  // Leaves `file` closed and named `name`, as erasing and renaming want it.
  void NameClosedHandle(TextFile& file, const char* name) {
    // An opening that fails still gives the handle its name, so this works for "missing" and "dir"
    // as well. Closing a handle that is not open would itself be a failure, hence the check.
    // Taking the code at the end discards what the opening left, so the caller's next check speaks
    // only for its own erase or rename.
    files_.OpenForReading(file, name);
    if (file.is_open()) files_.CloseTextFile(file);
    files_.TakeFailureCode();
  }

  ScratchDir scratch_;
  PosixSyscalls syscalls_;
  // Built from syscalls_, so it has to be declared after it.
  FileLayer files_{syscalls_};
};

// Links are judged by what they lead to, so the link to a file counts while the links to a
// directory and to nothing do not. A trailing slash asks for a directory, which rules out
// "file.txt/" even though the file is there.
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
  // A name that is no file is an ordinary answer and not a failure, so the whole table leaves no
  // code behind.
  EXPECT_EQ(files_.TakeFailureCode(), 0);
}

TEST_F(TextFileNamesTest, FileExistsLeavesAPendingCode) {
  TextFile closed;
  // Closing a handle that was never opened is a cheap way to get a failure code. Both a true and a
  // false answer follow it, and neither may clear it.
  files_.CloseTextFile(closed);
  EXPECT_TRUE(files_.FileExists("file.txt"));
  EXPECT_FALSE(files_.FileExists("missing"));
  EXPECT_NE(files_.TakeFailureCode(), 0);
}

// The three openings on names that are not usable: each fails, leaves the
// handle closed and the entry as it was, and none hangs on the FIFO.
TEST_F(TextFileNamesTest, OpeningWhatIsNotAFileFails) {
  enum Opening { kRead, kCreate, kAppend };
  // Creating refuses "link_to_file", although reading through the same link is allowed in the next
  // test. "missing" has no row for creating, since there it would succeed.
  const struct {
    Opening opening;
    const char* name;
  } cases[] = {
      {kRead, "missing"},        {kRead, "dir"},
      {kRead, "fifo"},           {kRead, "dangling"},
      {kRead, "/dev/null"},      {kCreate, "dir"},
      {kCreate, "fifo"},         {kCreate, "no_dir/file.txt"},
      {kCreate, "link_to_file"}, {kCreate, "dangling"},
      {kCreate, "readonly.txt"}, {kAppend, "missing"},
      {kAppend, "dir"},          {kAppend, "fifo"},
      {kAppend, "readonly.txt"},
  };
  for (const auto& c : cases) {
    TextFile file;
    switch (c.opening) {
      case kRead:
        files_.OpenForReading(file, c.name);
        break;
      case kCreate:
        files_.CreateTextFile(file, c.name);
        break;
      case kAppend:
        files_.OpenForAppending(file, c.name);
        break;
    }
    // Taking the code also clears it, so each row starts without the failure of the row before.
    EXPECT_NE(files_.TakeFailureCode(), 0) << c.opening << " " << c.name;
    EXPECT_FALSE(file.is_open()) << c.opening << " " << c.name;
    EXPECT_EQ(file.name(), c.name);
  }
  EXPECT_EQ(scratch_.Read("file.txt"), "content\r\n") << "behind the link";
  EXPECT_EQ(scratch_.Read("readonly.txt"), "keep\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink("dangling"));
  EXPECT_FALSE(scratch_.Exists("nowhere")) << "nothing created behind a link";
  EXPECT_FALSE(scratch_.Exists("missing")) << "appending never creates";
}

TEST_F(TextFileNamesTest, ReadOnlyAndLinkedFilesCanBeRead) {
  for (const char* name : {"readonly.txt", "link_to_file", ".hidden"}) {
    TextFile file;
    files_.OpenForReading(file, name);
    std::string line;
    files_.ReadLine(file, line);
    EXPECT_FALSE(line.empty()) << name;
    files_.CloseTextFile(file);
    EXPECT_EQ(files_.TakeFailureCode(), 0) << name;
  }
}

TEST_F(TextFileNamesTest, CreateEmptiesAnExistingFileAndCreatesANewOne) {
  // The umask decides the permission bits of a new file, so it is fixed here: 022 takes the write
  // bits from group and others, turning 0666 into the 0644 expected below. It belongs to the whole
  // process and is put back before the ASSERT, which could leave the test early.
  const mode_t previous_umask = umask(022);
  TextFile file;
  files_.CreateTextFile(file, "file.txt");
  // Read while the handle is still open, which shows that the opening empties the file and not the
  // close.
  EXPECT_EQ(scratch_.Read("file.txt"), "") << "emptied on opening";
  files_.CloseTextFile(file);
  files_.CreateTextFile(file, "new.txt");
  files_.CloseTextFile(file);
  umask(previous_umask);
  EXPECT_EQ(files_.TakeFailureCode(), 0);
  struct stat status;
  ASSERT_EQ(stat("new.txt", &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// The cut applies on both ways in: 100 characters become 79 on creating, and 90 become 79 on
// renaming. The full listing at the end also shows that neither the uncut names nor the first cut
// name remain.
TEST_F(TextFileNamesTest, NamesAreCutTo79Characters) {
  const std::string long_name(100, 'n');
  const std::string cut_name(79, 'n');
  TextFile file;
  files_.CreateTextFile(file, long_name);
  files_.CloseTextFile(file);
  EXPECT_EQ(file.name(), cut_name);
  EXPECT_TRUE(scratch_.Exists(cut_name));
  files_.RenameFile(file, std::string(90, 'r'));
  EXPECT_EQ(files_.TakeFailureCode(), 0);
  EXPECT_EQ(file.name(), std::string(79, 'r'));
  EXPECT_EQ(scratch_.List(),
            (std::vector<std::string>{".hidden", "dangling", "dir", "fifo",
                                      "file.txt", "link_to_dir", "link_to_file",
                                      "readonly.txt", std::string(79, 'r')}));
}

TEST_F(TextFileNamesTest, EraseDeletesOnlyAWritableRegularFile) {
  TextFile file;
  files_.OpenForReading(file, "file.txt");
  files_.EraseFile(file);
  EXPECT_NE(files_.TakeFailureCode(), 0) << "an open handle is not erased";
  EXPECT_TRUE(scratch_.Exists("file.txt"));
  files_.CloseTextFile(file);
  files_.EraseFile(file);
  EXPECT_EQ(files_.TakeFailureCode(), 0);
  EXPECT_FALSE(scratch_.Exists("file.txt"));

  // The handle from above is used again under each name. The read-only file can be opened for
  // reading, so its refusal has to come from the erase itself.
  for (const char* name : {"readonly.txt", "missing", "dir", "fifo"}) {
    NameClosedHandle(file, name);
    files_.EraseFile(file);
    EXPECT_NE(files_.TakeFailureCode(), 0) << name;
  }
  EXPECT_EQ(scratch_.Read("readonly.txt"), "keep\r\n");
  EXPECT_TRUE(std::filesystem::is_directory("dir"));
  EXPECT_TRUE(std::filesystem::is_fifo("fifo"));
}

TEST_F(TextFileNamesTest, RenameMovesAndTheHandleTakesTheNewName) {
  TextFile file;
  NameClosedHandle(file, "file.txt");
  files_.RenameFile(file, "moved.txt");
  EXPECT_EQ(files_.TakeFailureCode(), 0);
  EXPECT_EQ(file.name(), "moved.txt");
  EXPECT_FALSE(scratch_.Exists("file.txt"));
  EXPECT_EQ(scratch_.Read("moved.txt"), "content\r\n");
}

// The system's plain rename would silently replace a file or a link, so the refusal must come from
// the file layer. A dangling link counts as a taken name here, although FileExists answers false
// for it.
TEST_F(TextFileNamesTest, RenameNeverReplaces) {
  for (const char* target :
       {".hidden", "readonly.txt", "dir", "fifo", "dangling", "link_to_file"}) {
    TextFile file;
    // Each pass starts from "file.txt" again, which works only because the rename before it failed
    // and left the file in place.
    NameClosedHandle(file, "file.txt");
    files_.RenameFile(file, target);
    EXPECT_NE(files_.TakeFailureCode(), 0) << target;
    EXPECT_EQ(file.name(), "file.txt") << target;
  }
  EXPECT_EQ(scratch_.Read("file.txt"), "content\r\n");
  EXPECT_EQ(scratch_.Read(".hidden"), "h\r\n");
  EXPECT_EQ(scratch_.Read("readonly.txt"), "keep\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink("dangling"));
  EXPECT_FALSE(scratch_.Exists("nowhere"));
}

TEST_F(TextFileNamesTest, RenameOfAnOpenOrMissingFileFails) {
  TextFile file;
  files_.OpenForReading(file, "file.txt");
  files_.RenameFile(file, "moved.txt");
  EXPECT_NE(files_.TakeFailureCode(), 0);
  files_.CloseTextFile(file);
  NameClosedHandle(file, "missing");
  files_.RenameFile(file, "moved.txt");
  EXPECT_NE(files_.TakeFailureCode(), 0);
  // Holds for both attempts above: neither the open handle nor the missing file may leave anything
  // under the new name.
  EXPECT_FALSE(scratch_.Exists("moved.txt"));
  EXPECT_TRUE(scratch_.Exists("file.txt"));
}

}  // namespace
}  // namespace kestro
