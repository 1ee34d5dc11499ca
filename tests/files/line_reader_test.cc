#include "files/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_failure.h"
#include "files/syscalls.h"
#include "tests/support/forwarding_syscalls.h"
#include "tests/support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::ForwardingSyscalls;
using test_support::ScratchDir;

// Small, so that lines meet the buffer's edges; large enough for a line's
// text and more behind it.
constexpr std::size_t kSmallBuffer = 2 * (kMaxLineLength + 1);

struct Found {
  std::string text;
  std::uint64_t offset;
  bool raw;
  friend bool operator==(const Found&, const Found&) = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << "{\"" << found.text << "\" at " << found.offset
             << (found.raw ? " raw" : "") << "}";
}

Found FoundOf(const Line& line) {
  return {std::string(line.text), line.offset, !line.raw.empty()};
}

class LineReaderTest : public ::testing::Test {
 protected:
  void Open(const std::string& bytes) { Open(bytes, syscalls_); }
  void Open(const std::string& bytes, Syscalls& calls) {
    scratch_.Write("log", bytes);
    descriptor_ = ::open("log", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor_, 0);
    reader_.Reserve(kSmallBuffer);
    reader_.Start(calls, descriptor_);
  }
  ~LineReaderTest() override {
    reader_.Stop();
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  // Every whole line, then the unfinished one, as the trim pass takes them:
  // stretches where the buffer holds any, single lines otherwise.
  std::vector<Found> ReadAll() {
    std::vector<Found> found;
    Line line;
    FileFailure failure;
    for (;;) {
      if (const Stretch stretch = reader_.WholeLines(); !stretch.empty()) {
        SplitStretch(stretch, found);
        reader_.ConsumeStretch(stretch);
      } else if (reader_.NextLine(line) == LineRead::kLine) {
        found.push_back(FoundOf(line));
      } else if (const FileResult<bool> read = reader_.ReadMore();
                 !read.value) {
        failure = read.failure;
        break;
      }
    }
    EXPECT_FALSE(failure.failed());
    if (reader_.UnfinishedLine(line)) found.push_back(FoundOf(line));
    return found;
  }

  // The whole lines there are now, one at a time; the unfinished one stays.
  std::vector<Found> ReadWhatThereIs() {
    std::vector<Found> found;
    Line line;
    FileFailure failure;
    for (bool more = true; more;) {
      while (reader_.NextLine(line) == LineRead::kLine) {
        found.push_back(FoundOf(line));
      }
      const FileResult<bool> read = reader_.ReadMore();
      failure = read.failure;
      more = read.value;
    }
    EXPECT_FALSE(failure.failed());
    return found;
  }

  // A stretch's lines as they lie in it: each ends at a return, a feed or
  // the pair.
  static void SplitStretch(const Stretch& stretch, std::vector<Found>& found) {
    const std::string_view bytes = stretch.bytes;
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t stop = bytes.find_first_of("\r\n", at);
      const bool pair = bytes.compare(stop, 2, "\r\n") == 0;
      found.push_back({std::string(bytes.substr(at, stop - at)),
                       stretch.offset + at, pair});
      at = stop + (pair ? 2 : 1);
    }
  }

  ScratchDir scratch_;
  PosixSyscalls syscalls_;
  int descriptor_ = -1;
  LineReader reader_;
};

// Where each line lies in the file, whatever the buffer's edges cut: a pair
// split by the edge stays one line end, a long line keeps its first 255
// characters and its offset, marks end the file only at its end.
TEST_F(LineReaderTest, FindsEachLineWhereItLies) {
  // Two lines and a short one whose return is the buffer's last byte.
  const std::string a(250, 'a');
  const std::string b(250, 'b');
  const std::string f(kSmallBuffer - 2 * 252 - 1, 'f');
  const std::string long_line(3 * kSmallBuffer, 'L');
  const std::string long_kept(kMaxLineLength, 'L');
  const struct {
    const char* label;
    std::string bytes;
    std::vector<Found> lines;
    std::uint64_t line_end;
  } cases[] = {
      {"empty", "", {}, 0},
      {"pair split by the buffer's edge",
       a + "\r\n" + b + "\r\n" + f + "\r\nc\r\n",
       {{a, 0, true}, {b, 252, true}, {f, 504, false}, {"c", 513, true}},
       516},
      {"long line among short ones",
       "a\n" + long_line + "\r\nb",
       {{"a", 0, false},
        {long_kept, 2, false},
        {"b", 2 + long_line.size() + 2, false}},
       2 + long_line.size() + 3},
      {"marks at the end dropped, inside kept",
       "a\x1a"
       "b\r\nc\x1a\x1a",
       {{"a\x1a"
         "b",
         0, true},
        {"c", 5, false}},
       6},
      {"lone returns and feeds",
       "a\r\rb\n\nc",
       {{"a", 0, false},
        {"", 2, false},
        {"b", 3, false},
        {"", 5, false},
        {"c", 6, false}},
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Open(c.bytes);
    EXPECT_EQ(ReadAll(), c.lines);
    EXPECT_EQ(reader_.line_end(), c.line_end);
    reader_.Stop();
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

// A board appends while the log is read, a DOS node over the end mark: the
// line that was unfinished, or written where the marks stood, arrives whole
// and where it lies.
TEST_F(LineReaderTest, GoesOnWhereAGrowingFileEnded) {
  const struct {
    const char* label;
    std::string first;
    std::string then;
    std::vector<Found> first_lines;
    std::vector<Found> then_lines;
    // Where the last line taken ends, its line end included.
    std::uint64_t line_end;
  } cases[] = {
      {"line finished later",
       "a\r\nbc",
       "a\r\nbcd\r\n",
       {{"a", 0, true}},
       {{"bcd", 3, true}},
       8},
      {"line written over the marks",
       "a\r\n\x1a\x1a",
       "a\r\nxyz\r\n",
       {{"a", 0, true}},
       {{"xyz", 3, true}},
       8},
      {"return first, its feed later",
       "a\r",
       "a\r\nb\r\n",
       {{"a", 0, false}},
       {{"b", 3, true}},
       6},
      {"feed after the return, nothing more",
       "a\r",
       "a\r\n",
       {{"a", 0, false}},
       {},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Open(c.first);
    EXPECT_EQ(ReadWhatThereIs(), c.first_lines);
    scratch_.Write("log", c.then);
    EXPECT_EQ(ReadWhatThereIs(), c.then_lines);
    EXPECT_EQ(reader_.line_end(), c.line_end);
    EXPECT_EQ(reader_.ReadSoFar(), c.then.size());
    reader_.Stop();
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

// A DOS program that writes its line over the end marks, at the moment
// when the reader has just read the marks again and found nothing behind
// them: once per file, as soon as a read brings back nothing but marks, it
// writes `line` and a new mark where the first of them stands.
class WriterOverTheMarks final : public ForwardingSyscalls {
 public:
  WriterOverTheMarks(Syscalls& next, std::string line)
      : ForwardingSyscalls(next), line_(std::move(line)) {}

  ssize_t Read(int fd, void* buffer, std::size_t count) override {
    const ssize_t got = ForwardingSyscalls::Read(fd, buffer, count);
    if (got <= 0 || written_) return got;
    const std::string_view bytes(static_cast<const char*>(buffer),
                                 static_cast<std::size_t>(got));
    if (bytes.find_first_not_of(kEndOfFileMark) != std::string_view::npos) {
      return got;
    }
    written_ = true;
    const off_t mark = ::lseek(fd, 0, SEEK_CUR) - got;
    const int writer = ::open("log", O_WRONLY | O_CLOEXEC);
    const std::string text = line_ + "\r\n" + kEndOfFileMark;
    EXPECT_EQ(::pwrite(writer, text.data(), text.size(), mark),
              static_cast<ssize_t>(text.size()));
    ::close(writer);
    return got;
  }
  bool written() const { return written_; }

 private:
  const std::string line_;
  bool written_ = false;
};

// The marks were read, and the line is written over them before the next
// read: it arrives whole, where it lies, with no mark inside, and the new
// mark is not counted as read.
TEST_F(LineReaderTest, ALineWrittenOverTheMarksJustAfterTheyWereReadIsWhole) {
  const struct {
    const char* label;
    std::string log;
  } cases[] = {
      {"one mark", "a\r\n\x1a"},
      {"a run of marks", "a\r\n\x1a\x1a\x1a"},
      {"marks after an unfinished line", "a\r\nb\x1a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriterOverTheMarks writer(syscalls_, "xyz");
    Open(c.log, writer);
    const std::uint64_t mark = c.log.find(kEndOfFileMark);
    const std::string unfinished = c.log.substr(3, mark - 3);
    EXPECT_EQ(ReadAll(), (std::vector<Found>{{"a", 0, true},
                                             {unfinished + "xyz", 3, true}}));
    EXPECT_TRUE(writer.written());
    EXPECT_EQ(reader_.ReadSoFar(), mark + 5);
    reader_.Stop();
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

}  // namespace
}  // namespace kestro
