// How the file layer meets failing system calls: injected through
// FaultySyscalls, and one real full file system.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/replacement_file.h"
#include "files/syscalls.h"
#include "files/text_file.h"
#include "support/copied_lines.h"
#include "support/faulty_syscalls.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::ScratchDir;

// Counts the entries of /proc/self/fd. The descriptor that the iteration itself holds is counted
// too, so the number is good for comparing two calls, not as an exact total.
int OpenDescriptors() {
  const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<int>(std::distance(begin(entries), end(entries)));
}

// Lines enough to fill the transfer buffer three times over.
std::vector<std::string> ManyLines() {
  std::vector<std::string> lines;
  // A line of 100 characters and its CR LF make 102 bytes, hence the step. The letter changes from
  // line to line, so that a lost or repeated line shows in a comparison.
  for (std::size_t size = 0; size < 3 * kTransferBufferSize; size += 102) {
    lines.push_back(
        std::string(100, static_cast<char>('a' + lines.size() % 26)));
  }
  return lines;
}

// Gives the text that the file layer is expected to write for these lines: CR LF follows each one,
// the last included.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Tells whether the calls occur in the trace in this order; other calls may stand between them. An
// empty list is found in any trace.
bool Contains(const std::vector<Call>& trace, std::vector<Call> in_order) {
  auto from = trace.begin();
  for (Call call : in_order) {
    from = std::find(from, trace.end(), call);
    if (from == trace.end()) return false;
    // Steps past the match, so one entry in the trace cannot serve for two wanted calls: asking
    // for two writes needs two writes.
    ++from;
  }
  return true;
}

class TextFileFaultTest : public ::testing::Test {
 protected:
  // The order of these members matters: faulty_ is made from posix_ and files_ from faulty_, and
  // members are built in the order they are declared.
  ScratchDir scratch_;
  PosixSyscalls posix_;
  FaultySyscalls faulty_{posix_};
  FileLayer files_{faulty_};
};

// A short write is not a failure of its own: the rest is written, and a
// write that fails then gives the real reason. The writer stops at the
// first failure, as the trim does.
TEST_F(TextFileFaultTest, WriteFailuresAreReturnedWithTheirReason) {
  const std::vector<std::string> few = {"one", "two", "three"};
  const std::vector<std::string> many = ManyLines();
  const struct {
    const char* label;
    // A reference, so few and many must outlive the table.
    const std::vector<std::string>& lines;
    std::function<void(FaultySyscalls&)> fault;
    std::size_t kept;     // bytes of the text that reach the file
    FileFailure failure;  // the first failure returned
  } cases[] = {
      {"first full buffer fails", many,
       [](FaultySyscalls& f) { f.FailNth(Call::kWrite, 1, ENOSPC); }, 0,
       FileFailure::System(ENOSPC)},
      // A full buffer goes out in pieces of kLargestWrite.
      {"second piece of a full buffer fails", many,
       [](FaultySyscalls& f) { f.FailNth(Call::kWrite, 2, ENOSPC); },
       kLargestWrite, FileFailure::System(ENOSPC)},
      {"full buffer written short, then the rest",
       many,
       [](FaultySyscalls& f) { f.ShortenWrite(1, 10); },
       Joined(many).size(),
       {}},
      {"full buffer written short, then a size limit", many,
       [](FaultySyscalls& f) {
         // The first write takes 10 bytes and the attempt at the rest fails, so exactly those 10
         // bytes remain in the file and the second call's error is the one reported.
         f.ShortenWrite(1, 10);
         f.FailNth(Call::kWrite, 2, EFBIG);
       },
       10, FileFailure::System(EFBIG)},
      {"write at close fails", few,
       [](FaultySyscalls& f) { f.FailNth(Call::kWrite, 1, EIO); }, 0,
       FileFailure::System(EIO)},
      {"write at close short, then the rest",
       few,
       [](FaultySyscalls& f) { f.ShortenWrite(1, 3); },
       Joined(few).size(),
       {}},
      {"write at close short, then a full disk", few,
       [](FaultySyscalls& f) {
         // The short lines stay in the buffer until the close, so the failure comes from
         // CloseTextFile. The three bytes that get through are "one", without its CR LF.
         f.ShortenWrite(1, 3);
         f.FailNth(Call::kWrite, 2, ENOSPC);
       },
       3, FileFailure::System(ENOSPC)},
      {"write at close takes nothing",
       few,
       [](FaultySyscalls& f) { f.ShortenWrite(1, 0); },
       0,
       {FileFinding::kNothingWritten}},
      {"sync at close fails", few,
       [](FaultySyscalls& f) { f.FailNth(Call::kFsync, 1, EIO); },
       Joined(few).size(), FileFailure::System(EIO)},
  };
  for (const auto& c : cases) {
    // Each case starts without the last one's file and with its own FaultySyscalls, so that the
    // first write of the case is number 1.
    std::filesystem::remove("out.txt");
    PosixSyscalls posix;
    FaultySyscalls faulty(posix);
    FileLayer files(faulty);
    c.fault(faulty);
    TextFile file;
    ASSERT_EQ(files.CreateTextFile(file, "out.txt"), FileFailure{});
    FileFailure failure;
    for (const auto& line : c.lines) {
      failure = files.WriteLine(file, line);
      // Stopping here keeps the first reason; the file is still closed below, as the handle must
      // be released after a failed write too.
      if (failure.failed()) break;
    }
    const FileFailure closed = files.CloseTextFile(file);
    // The result of the close counts only if all lines were accepted; otherwise it would hide the
    // earlier failure.
    if (!failure.failed()) failure = closed;
    EXPECT_EQ(failure, c.failure) << c.label;
    EXPECT_FALSE(file.is_open()) << c.label;
    // One close for each case, whether the write, the sync or nothing failed: a second could hit a
    // descriptor number that has been reused since.
    EXPECT_EQ(faulty.Count(Call::kClose), 1) << c.label;
    // What reached the file is a plain prefix of the text. In the sync case that is all of it, and
    // the failure is reported all the same.
    EXPECT_EQ(scratch_.Read("out.txt"), Joined(c.lines).substr(0, c.kept))
        << c.label;
  }
}

// The text is written before the close call, so it is in the file even though the close reports an
// error.
TEST_F(TextFileFaultTest, FailedCloseStillClosesTheHandle) {
  faulty_.FailNth(Call::kClose, 1, EIO);
  TextFile file;
  ASSERT_EQ(files_.CreateTextFile(file, "out.txt"), FileFailure{});
  ASSERT_EQ(files_.WriteLine(file, "line"), FileFailure{});
  EXPECT_TRUE(files_.CloseTextFile(file).failed());
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(scratch_.Read("out.txt"), "line\r\n");
}

TEST_F(TextFileFaultTest, ClosingAWrittenFileSyncsItBeforeClosing) {
  TextFile file;
  ASSERT_EQ(files_.CreateTextFile(file, "out.txt"), FileFailure{});
  ASSERT_EQ(files_.WriteLine(file, "line"), FileFailure{});
  EXPECT_EQ(files_.CloseTextFile(file), FileFailure{});
  // The sync needs the descriptor and must follow the last write, so it can stand only between the
  // two.
  EXPECT_TRUE(
      Contains(faulty_.trace(), {Call::kWrite, Call::kFsync, Call::kClose}));
  ASSERT_EQ(files_.OpenForReading(file, "out.txt"), FileFailure{});
  EXPECT_EQ(files_.CloseTextFile(file), FileFailure{});
  // The count is still 1 from the written file; opening and closing for reading added none.
  EXPECT_EQ(faulty_.Count(Call::kFsync), 1) << "a file only read is not synced";
}

TEST_F(TextFileFaultTest, InterruptedCallsAreRepeated) {
  // EINTR means that the call was broken off by a signal before it moved any data, so repeating it
  // neither loses nor doubles the line.
  faulty_.FailNth(Call::kWrite, 1, EINTR);
  faulty_.FailNth(Call::kRead, 1, EINTR);
  TextFile file;
  ASSERT_EQ(files_.CreateTextFile(file, "out.txt"), FileFailure{});
  EXPECT_EQ(files_.WriteLine(file, "line"), FileFailure{});
  EXPECT_EQ(files_.CloseTextFile(file), FileFailure{});
  ASSERT_EQ(files_.OpenForReading(file, "out.txt"), FileFailure{});
  std::string line;
  FileFailure failure;
  ReadLine(files_, file, line, &failure);
  EXPECT_EQ(line, "line");
  EXPECT_EQ(failure, FileFailure{});
}

TEST_F(TextFileFaultTest, ReadErrorMidFileEndsTheFile) {
  const std::vector<std::string> lines = ManyLines();
  scratch_.Write("in.txt", Joined(lines));
  // The first read fills the buffer and the second, which would bring the rest of a cut line,
  // fails.
  faulty_.FailNth(Call::kRead, 2, EIO);
  TextFile file;
  ASSERT_EQ(files_.OpenForReading(file, "in.txt"), FileFailure{});
  std::vector<std::string> read;
  std::string line;
  FileFailure failure;
  while (ReadLine(files_, file, line, &failure)) read.push_back(line);
  EXPECT_EQ(failure, FileFailure::System(EIO));
  // The whole lines of the first buffer; the one cut by the failed read is
  // not taken for a line.
  const std::size_t whole_lines = kTransferBufferSize / 102;
  // The remainder of the division is the cut line. A buffer of 1024 bytes, for example, would give
  // 10 lines and drop 4 bytes of the next.
  ASSERT_EQ(read.size(), whole_lines);
  for (std::size_t i = 0; i < whole_lines; ++i) EXPECT_EQ(read[i], lines[i]);
  EXPECT_EQ(faulty_.Count(Call::kRead), 2) << "no read after the failure";
}

TEST_F(TextFileFaultTest, ReadErrorAtTheStartReadsAsAnEmptyFile) {
  scratch_.Write("in.txt", "line\r\n");
  faulty_.FailNth(Call::kRead, 1, EIO);
  TextFile file;
  ASSERT_EQ(files_.OpenForReading(file, "in.txt"), FileFailure{});
  // The old content shows that a failed read clears the line and does not leave the previous one
  // to be taken for new.
  std::string line = "stale";
  FileFailure failure;
  EXPECT_FALSE(ReadLine(files_, file, line, &failure));
  EXPECT_EQ(line, "");
  EXPECT_EQ(failure, FileFailure::System(EIO));
}

// A failure at any step of an opening leaves the handle closed, no
// descriptor behind and the file as it was.
TEST_F(TextFileFaultTest, FailedOpeningStepLeavesNothingOpen) {
  enum Opening { kRead, kCreate, kAppend };
  const struct {
    Opening opening;
    Call call;
    int nth;
  } cases[] = {
      {kRead, Call::kOpen, 1},    {kRead, Call::kFstat, 1},
      {kRead, Call::kFcntl, 1},   {kRead, Call::kFcntl, 2},
      {kCreate, Call::kOpen, 1},  {kCreate, Call::kFstat, 1},
      {kCreate, Call::kFcntl, 2}, {kAppend, Call::kFstat, 1},
      {kAppend, Call::kLseek, 1}, {kAppend, Call::kLseek, 2},
      {kAppend, Call::kRead, 1},  {kAppend, Call::kFtruncate, 1},
  };
  for (const auto& c : cases) {
    // The trailing 0x1a is there for the append opening, which reads the end of the file and
    // truncates it. When a step fails, the byte must still be there.
    scratch_.Write("file.txt", "keep\x1a");
    PosixSyscalls posix;
    FaultySyscalls faulty(posix);
    FileLayer files(faulty);
    faulty.FailNth(c.call, c.nth, EIO);
    // Taken just before the opening, so that a difference afterwards can come only from a
    // descriptor the opening left behind.
    const int descriptors = OpenDescriptors();
    TextFile file;
    FileFailure failure;
    switch (c.opening) {
      case kRead:
        failure = files.OpenForReading(file, "file.txt");
        break;
      case kCreate:
        failure = files.CreateTextFile(file, "new.txt");
        // A later step can fail after the open has already made the file; removing it lets the
        // next case start without one. If the open itself failed, there is nothing to remove and
        // the call does no harm.
        std::filesystem::remove("new.txt");
        break;
      case kAppend:
        failure = files.OpenForAppending(file, "file.txt");
        break;
    }
    const std::string label = std::to_string(c.opening) + " call " +
                              std::to_string(static_cast<int>(c.call)) + " #" +
                              std::to_string(c.nth);
    EXPECT_EQ(failure, FileFailure::System(EIO)) << label;
    EXPECT_FALSE(file.is_open()) << label;
    EXPECT_EQ(OpenDescriptors(), descriptors) << label;
    EXPECT_EQ(scratch_.Read("file.txt"), "keep\x1a") << label;
  }
}

// The old file open for reading and the new one written, for the replacement.
class ReplaceFaultTest : public TextFileFaultTest {
 protected:
  // Uses EXPECT throughout, because the ASSERT macros return from the function and cannot be used
  // in a constructor. The new line is still buffered when this ends, so its write falls within the
  // replacement under test.
  ReplaceFaultTest() {
    scratch_.Write("old.txt", "old\r\n");
    EXPECT_EQ(files_.OpenForReading(old_, "old.txt"), FileFailure{});
    EXPECT_EQ(new_.Create(), FileFailure{});
    EXPECT_EQ(files_.WriteLine(new_.file(), "new"), FileFailure{});
  }

  TextFile old_;
  // Built from files_, which belongs to the base class and therefore exists already.
  ReplacementFile new_{files_, "new.txt"};
};

// What the replacement as the run does it gives: whether the new file took
// the old one's owner, attributes and mode, and the first failure.
struct Replaced {
  // The defaults stand for full success, so Replaced{} is the result expected when nothing fails.
  bool owned = true;
  FileFailure failure;
  friend bool operator==(const Replaced&, const Replaced&) = default;
};
constexpr Replaced kNotOwned{false, {}};
// owned is true because these failures come after the ownership step has succeeded.
constexpr Replaced FailedWith(int error) {
  return {true, FileFailure::System(error)};
}

// Runs the steps in the order they depend on: ownership and mode first, then the commit with its
// rename, then the directory sync. The first failure ends it.
Replaced Replace(FileLayer& files, ReplacementFile& new_file,
                 TextFile& old_file) {
  // A true result means that the ownership could not be taken over, so the old file stays in
  // place.
  if (new_file.CopyOwnershipOf(old_file)) return kNotOwned;
  if (const FileFailure failure = new_file.Commit(old_file); failure.failed()) {
    return {true, failure};
  }
  // The rename is done by now: a failure here is returned, but the new file already has the old
  // name.
  return {true, files.SyncDirectory()};
}

TEST_F(ReplaceFaultTest, NewFileIsOwnedAndSyncedBeforeTheRenameAndTheDirAfter) {
  EXPECT_EQ(Replace(files_, new_, old_), Replaced{});
  // The mode is set before any text is written, so the content does not sit under a different
  // mode. The data is synced before the rename, so that a crash cannot leave the old name on an
  // incomplete file, and the directory sync makes the rename itself last.
  EXPECT_TRUE(
      Contains(faulty_.trace(), {Call::kFchmod, Call::kWrite, Call::kFsync,
                                 Call::kRename, Call::kSyncCurrentDirectory}));
  EXPECT_EQ(scratch_.Read("old.txt"), "new\r\n");
}

// A failure before the rename leaves both files where they were; after it,
// the failure is told but the new file is in place.
TEST_F(TextFileFaultTest, EachFailedReplacementStepIsReturned) {
  const struct {
    Call call;
    int error;
    Replaced result;
    bool replaced;
  } cases[] = {
      {Call::kFstat, EIO, kNotOwned, false},
      {Call::kWrite, ENOSPC, FailedWith(ENOSPC), false},
      {Call::kFchmod, EIO, kNotOwned, false},
      {Call::kFlistxattr, EIO, kNotOwned, false},
      {Call::kFsync, EIO, FailedWith(EIO), false},
      {Call::kRename, EXDEV, FailedWith(EXDEV), false},
      {Call::kSyncCurrentDirectory, EIO, FailedWith(EIO), true},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(static_cast<int>(c.call));
    // A case that failed before the rename leaves new.txt behind, and the next one has to create
    // it afresh.
    std::filesystem::remove("new.txt");
    scratch_.Write("old.txt", "old\r\n");
    PosixSyscalls posix;
    FaultySyscalls faulty(posix);
    FileLayer files(faulty);
    TextFile old_file;
    ReplacementFile new_file(files, "new.txt");
    ASSERT_EQ(files.OpenForReading(old_file, "old.txt"), FileFailure{});
    ASSERT_EQ(new_file.Create(), FileFailure{});
    ASSERT_EQ(files.WriteLine(new_file.file(), "new"), FileFailure{});
    // Opening and creating have used some of these calls already, so the fault starts at the next
    // one: after two fstat calls it would start at the third. All later calls fail too, so a retry
    // cannot get past it.
    faulty.FailFrom(c.call, faulty.Count(c.call) + 1, c.error);
    EXPECT_EQ(Replace(files, new_file, old_file), c.result) << label;
    if (c.replaced) {
      EXPECT_EQ(scratch_.Read("old.txt"), "new\r\n") << label;
      EXPECT_FALSE(scratch_.Exists("new.txt")) << label;
    } else {
      EXPECT_EQ(scratch_.Read("old.txt"), "old\r\n") << label;
      EXPECT_TRUE(scratch_.Exists("new.txt")) << label;
      // The handle still goes by the new file's name, as no rename has taken place.
      EXPECT_EQ(new_file.file().name(), "new.txt") << label;
    }
  }
}

// A tmpfs of 64 KiB mounted in the scratch directory, and the current
// directory while it lives.
class TinyFileSystem {
 public:
  TinyFileSystem() {
    std::filesystem::create_directory("tiny");
    mounted_ = mount("tmpfs", "tiny", "tmpfs", 0, "size=64k") == 0;
    // Read straight after mount, before another call can change errno; it has a meaning only when
    // the mount failed.
    error_ = errno;
    // From here on relative names lead into the small file system. After a failed mount the
    // current directory stays where it was.
    if (mounted_) std::filesystem::current_path("tiny");
  }
  ~TinyFileSystem() {
    if (!mounted_) return;
    // The directory has to be left first: a file system that holds a process's current directory
    // is busy and cannot be unmounted.
    std::filesystem::current_path("..");
    umount("tiny");
  }
  // A copy would leave the directory and unmount a second time.
  TinyFileSystem(const TinyFileSystem&) = delete;
  TinyFileSystem& operator=(const TinyFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  bool mounted_ = false;
  int error_ = 0;
};

TEST_F(TextFileFaultTest, RealFullFileSystemIsAFailure) {
  // Declared before the file objects and so destroyed after them; a file still open inside would
  // keep the file system from being unmounted.
  TinyFileSystem tiny;
  if (!tiny.mounted()) {
    // Mounting needs privileges that a test run may lack, so that is a skip and not a failure.
    GTEST_SKIP() << "cannot mount a tmpfs here: "
                 << std::strerror(tiny.error());
  }
  PosixSyscalls posix;
  FileLayer files(posix);
  const std::vector<std::string> lines = ManyLines();
  TextFile file;
  ASSERT_EQ(files.CreateTextFile(file, "out.txt"), FileFailure{});
  FileFailure failure;
  for (const auto& line : lines) {
    failure = files.WriteLine(file, line);
    if (failure.failed()) break;
  }
  const FileFailure closed = files.CloseTextFile(file);
  // The disk may run full in WriteLine or only when the close writes the last buffer; either way
  // the first failure is kept.
  if (!failure.failed()) failure = closed;
  EXPECT_EQ(failure, FileFailure::System(ENOSPC));
  // The path is given from the scratch directory, although the current directory is now tiny
  // itself.
  const std::string written = scratch_.Read("tiny/out.txt");
  EXPECT_LT(written.size(), Joined(lines).size());
  // How much fits depends on the file system, so the test asks just for a shorter text that
  // matches the start of the lines without a gap.
  EXPECT_EQ(written, Joined(lines).substr(0, written.size()));
}

}  // namespace
}  // namespace kestro
