/*
 * Checks how the file layer splits text into lines, follows a file that other programs change, and
 * writes or appends, on real files in a scratch directory. Tables pair file contents with the
 * lines or bytes expected. A reader takes whole lines until there are none, then the unfinished
 * last one, and several tests repeat this with small transfer buffers so that line ends and marks
 * fall on buffer edges. Written lines stay in a buffer until the handle is closed, so the content
 * on disk is compared after that.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/syscalls.h"
#include "support/copied_lines.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::ScratchDir;

class TextFileTest : public ::testing::Test {
 protected:
  // Every line of the named file, read as the trim pass reads: whole lines
  // while there are any, then the unfinished last one.
  // With `buffer_size`, through buffers that small, so that lines meet the
  // buffer's edges everywhere.
  std::vector<std::string> ReadAllLines(
      const std::string& name, std::size_t buffer_size = kTransferBufferSize) {
    FileLayer files(syscalls_, buffer_size);
    TextFile file;
    FileFailure failure;
    EXPECT_EQ(files.OpenForReading(file, name), FileFailure{});
    std::vector<std::string> lines;
    // Filled beforehand, so that an empty file also proves that a read at the end clears the text
    // and does not just leave it.
    std::string line = "left over from before";
    while (ReadLine(files, file, line, &failure)) lines.push_back(line);
    EXPECT_EQ(line, "") << "a read at the end gives an empty text";
    EXPECT_FALSE(ReadLine(files, file, line, &failure))
        << "and consumes nothing";
    if (CopyUnfinishedLine(files, file, line)) lines.push_back(line);
    EXPECT_FALSE(CopyUnfinishedLine(files, file, line)) << "taken only once";
    EXPECT_EQ(line, "");
    EXPECT_EQ(files.CloseTextFile(file), FileFailure{});
    EXPECT_EQ(failure, FileFailure{});
    return lines;
  }

  // Returns the bytes on disk, read after the close that writes the buffer out. out.txt must not
  // exist yet, because CreateTextFile refuses a taken name, so a second call in the same directory
  // would fail.
  std::string WriteAllLines(const std::vector<std::string>& lines) {
    TextFile file;
    EXPECT_EQ(files_.CreateTextFile(file, "out.txt"), FileFailure{});
    for (const auto& line : lines) {
      EXPECT_EQ(files_.WriteLine(file, line), FileFailure{});
    }
    EXPECT_EQ(files_.CloseTextFile(file), FileFailure{});
    return scratch_.Read("out.txt");
  }

  ScratchDir scratch_;
  PosixSyscalls syscalls_;
  FileLayer files_{syscalls_};
};

struct LineCase {
  const char* label;
  std::string content;
  std::vector<std::string> lines;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST_F(TextFileTest, SplitsLinesAndEndsAtEndOfFile) {
  // The CR is the last byte of the first full buffer and its LF the first byte of the next: the LF
  // must still be taken as part of the same line end, without an empty line between x and y.
  const std::string cr_at_buffer_end =
      Repeat('x', kTransferBufferSize - 1) + "\r\n" + "y\r\n";
  // The first buffer ends with "q" and a mark; "z" comes in the next one.
  const std::string mark_at_buffer_end =
      Repeat('p', kTransferBufferSize - 4) + "\r\nq\x1a" + "z\r\n";
  // The text and its line end take the buffer size less 2, so two of the five marks fill the first
  // buffer and three come in the next. All five end the file and none becomes a line.
  const std::string marks_across_buffers =
      Repeat('p', kTransferBufferSize - 4) + "\r\n" + Repeat('\x1a', 5);
  // CR LF, LF and CR each end a line, and LF followed by CR counts as two ends. Text beyond 255
  // characters is dropped, and the line after it is unaffected. The mark 0x1a is cut off in a run
  // at the very end and is a character elsewhere. Literals are split behind \x1a where a letter
  // such as a or c follows, since it would be read as another hex digit. The NUL case gives its
  // length, 8, because a C string would stop at the first NUL.
  const std::vector<LineCase> cases = {
      {"empty file", "", {}},
      {"one line", "abc\r\n", {"abc"}},
      {"only a line end", "\r\n", {""}},
      {"300 characters",
       Repeat('A', 300) + "\r\nnext\r\n",
       {Repeat('A', 255), "next"}},
      {"exactly 255", Repeat('A', 255) + "\r\n", {Repeat('A', 255)}},
      {"256 characters",
       Repeat('A', 256) + "\r\nB\r\n",
       {Repeat('A', 255), "B"}},
      {"LF alone ends a line", "a\nb\r\nc\r\n", {"a", "b", "c"}},
      {"LF line ends throughout", "a\nb\n\nc\n", {"a", "b", "", "c"}},
      {"LF before CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"CR without LF ends a line", "a\rb\r\n", {"a", "b"}},
      {"CR CR LF", "a\r\r\nb\r\n", {"a", "", "b"}},
      {"CR LF LF", "a\r\n\nb", {"a", "", "b"}},
      {"last line without line end", "a\r\nlast", {"a", "last"}},
      {"CR at the very end", "a\r", {"a"}},
      {"mark mid-line is a character",
       "a\r\nb\x1a"
       "c\r\nd\r\n",
       {"a",
        "b\x1a"
        "c",
        "d"}},
      {"mark at a line start is a character",
       "a\r\n\x1ashown\r\n",
       {"a", "\x1ashown"}},
      {"mark between CR and LF", "a\r\x1a\nb\r\n", {"a", "\x1a", "b"}},
      {"mark first, text behind",
       "\x1a"
       "a\r\n",
       {"\x1a"
        "a"}},
      {"marks at the end end the file", "a\r\nb\r\n\x1a\x1a\x1a", {"a", "b"}},
      {"marks at the end of a last line", "a\r\nb\x1a\x1a", {"a", "b"}},
      {"marks before a line end are characters",
       "a\x1a\x1a\r\n",
       {"a\x1a\x1a"}},
      {"only marks", "\x1a\x1a", {}},
      {"mark at a buffer end, text behind",
       mark_at_buffer_end,
       {Repeat('p', 255), "q\x1az"}},
      {"marks across buffers at the end",
       marks_across_buffers,
       {Repeat('p', 255)}},
      {"NUL bytes",
       std::string("a\0b\r\n\0\r\n", 8),
       {std::string("a\0b", 3), std::string(1, '\0')}},
      {"line longer than the transfer buffer",
       Repeat('B', 3 * kTransferBufferSize + 7) + "\r\nafter\r\n",
       {Repeat('B', 255), "after"}},
      {"CR LF split across buffers", cr_at_buffer_end, {Repeat('x', 255), "y"}},
      {"mark behind a long line",
       Repeat('C', kTransferBufferSize + 10) + "\x1a"
                                               "after\r\n",
       {Repeat('C', 255)}},
  };
  for (const auto& c : cases) {
    scratch_.Write("in.txt", c.content);
    for (const std::size_t buffer :
         {std::size_t{512}, std::size_t{777}, kTransferBufferSize}) {
      EXPECT_EQ(ReadAllLines("in.txt", buffer), c.lines)
          << c.label << ", a buffer of " << buffer;
    }
  }
}

// A file that grows while it is read, as a log that the board appends to:
// reading goes on where the file ended, and a line cut off by the end is
// whole once the rest arrives.
TEST_F(TextFileTest, ReadingGoesOnWhereAGrowingFileEnded) {
  struct Growth {
    const char* label;
    std::string first;
    std::string later;
    std::vector<std::string> lines_then;
    std::vector<std::string> lines_after;
  };
  // In the third row the CR ends the line at once; the LF that arrives later belongs to it and
  // must not give an empty line. In the fourth the marks at the end are held back, and once b
  // follows they turn out to be characters of its line. In the last, 300 characters without a line
  // end give nothing yet; the finished line of 310 is cut to 255.
  const std::vector<Growth> cases = {
      {"whole lines", "a\r\n", "b\r\n", {"a"}, {"b"}},
      {"a line cut in two", "a\r\nhal", "f\r\n", {"a"}, {"half"}},
      {"CR now, LF later", "a\r", "\nb\r\n", {"a"}, {"b"}},
      {"marks now, text later",
       "a\r\n\x1a\x1a",
       "b\r\n",
       {"a"},
       {"\x1a\x1a"
        "b"}},
      {"a long line cut in two",
       Repeat('L', 300),
       Repeat('M', 10) + "\r\n",
       {},
       {Repeat('L', 255)}},
  };
  for (const auto& c : cases) {
    scratch_.Write("in.txt", c.first);
    TextFile file;
    FileFailure failure;
    EXPECT_EQ(files_.OpenForReading(file, "in.txt"), FileFailure{});
    std::vector<std::string> then;
    std::string line;
    while (ReadLine(files_, file, line, &failure)) then.push_back(line);
    EXPECT_EQ(then, c.lines_then) << c.label;
    scratch_.Write("in.txt", c.first + c.later);
    std::vector<std::string> after;
    while (ReadLine(files_, file, line, &failure)) after.push_back(line);
    EXPECT_EQ(after, c.lines_after) << c.label;
    EXPECT_FALSE(CopyUnfinishedLine(files_, file, line)) << c.label;
    EXPECT_EQ(failure, FileFailure{}) << c.label;
  }
}

// A DOS program appends to a file that ends in end-of-file marks by cutting
// them off and writing its line where they stood: the line arrives whole,
// through buffers of every size, while marks that are still there are no
// news to the reader.
TEST_F(TextFileTest, LineWrittenOverTheEndMarksArrivesWhole) {
  struct Overwrite {
    const char* label;
    std::string first;
    std::string later;  // the whole file, as the other program left it
    std::vector<std::string> lines_then;
    std::vector<std::string> lines_after;
  };
  // The handle has to go on where the marks began, not where the file ended. In the third row the
  // file has 3 bytes of text and line end and 9 marks, then shrinks from 12 bytes to 6: reading at
  // 12 would find nothing, reading at 3 finds b. Where a line follows marks that are still there,
  // the mark belongs to the line.
  const std::vector<Overwrite> cases = {
      {"one mark", "a\r\n\x1a", "a\r\nDOS line\r\n", {"a"}, {"DOS line"}},
      {"a run of marks",
       "a\r\n\x1a\x1a\x1a",
       "a\r\nb\r\nc\r\n",
       {"a"},
       {"b", "c"}},
      {"a line shorter than the marks",
       "a\r\n" + Repeat('\x1a', 9),
       "a\r\nb\r\n",
       {"a"},
       {"b"}},
      {"marks behind an unfinished line",
       "a\r\nhal\x1a",
       "a\r\nhalf\r\n",
       {"a"},
       {"half"}},
      {"marks still there, a line behind them",
       "a\r\n\x1a",
       "a\r\n\x1a"
       "b\r\n",
       {"a"},
       {"\x1a"
        "b"}},
      {"marks that end a long line",
       Repeat('L', 600) + "\x1a\x1a",
       Repeat('L', 600) + "M\r\nnext\r\n",
       {},
       {Repeat('L', 255), "next"}},
      {"marks across the buffers",
       "a\r\n" + Repeat('\x1a', 700),
       "a\r\nb\r\n",
       {"a"},
       {"b"}},
      {"more marks than a line holds, behind a short text",
       "a\r\nhal" + Repeat('\x1a', 300),
       "a\r\nhalf\r\n",
       {"a"},
       {"half"}},
  };
  for (const auto& c : cases) {
    for (const std::size_t buffer_size :
         {std::size_t{512}, kTransferBufferSize}) {
      SCOPED_TRACE(std::string(c.label) + ", a buffer of " +
                   std::to_string(buffer_size));
      scratch_.Write("in.txt", c.first);
      FileLayer files(syscalls_, buffer_size);
      TextFile file;
      FileFailure failure;
      EXPECT_EQ(files.OpenForReading(file, "in.txt"), FileFailure{});
      std::vector<std::string> then;
      std::string line;
      while (ReadLine(files, file, line, &failure)) then.push_back(line);
      EXPECT_EQ(then, c.lines_then);
      // The file has not changed, so reading the marks a second time must neither fail nor count
      // as more input; a reader that polls would otherwise be told of news each time.
      const FileResult<bool> again = files.ReadMore(file);
      EXPECT_EQ(again.failure, FileFailure{});
      EXPECT_FALSE(again.value) << "the marks again are no news";
      scratch_.Write("in.txt", c.later);
      std::vector<std::string> after;
      while (ReadLine(files, file, line, &failure)) after.push_back(line);
      EXPECT_EQ(after, c.lines_after);
      EXPECT_FALSE(CopyUnfinishedLine(files, file, line));
      EXPECT_EQ(files.ReadSoFar(file), c.later.size());
      EXPECT_EQ(failure, FileFailure{});
    }
  }
}

// What has been read, as a cut in place is judged by: marks at the end of
// what was read are not counted, since a DOS program may cut them.
TEST_F(TextFileTest, ReadSoFarLeavesOutTheEndMarks) {
  struct Extent {
    const char* label;
    std::string content;
    std::uint64_t read;
  };
  // In the fourth row a, CR, LF, hal and one mark are 7 bytes, of which 6 count. The mark in front
  // of b counts, because text follows it. In the last row the file has 2100 bytes but the answer
  // is 600, wherever the buffers divide the 1500 marks.
  const std::vector<Extent> cases = {
      {"whole lines", "a\r\nb\r\n", 6},
      {"an unfinished line", "a\r\nhal", 6},
      {"marks at the end", "a\r\n\x1a\x1a", 3},
      {"marks behind an unfinished line", "a\r\nhal\x1a", 6},
      {"a mark inside a line",
       "a\r\n\x1a"
       "b",
       5},
      {"marks that end a long line", Repeat('L', 600) + "\x1a\x1a", 600},
      {"marks across the buffers", Repeat('L', 600) + Repeat('\x1a', 1500),
       600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_.Write("in.txt", c.content);
    FileLayer files(syscalls_, 512);
    TextFile file;
    FileFailure failure;
    EXPECT_EQ(files.OpenForReading(file, "in.txt"), FileFailure{});
    std::string line;
    while (ReadLine(files, file, line, &failure)) {
    }
    // Unfinished text counts as read even before CopyUnfinishedLine takes it, so the figure is the
    // same before and after.
    EXPECT_EQ(files.ReadSoFar(file), c.read);
    // Taking the unfinished line leaves the marks unread too.
    CopyUnfinishedLine(files, file, line);
    EXPECT_EQ(files.ReadSoFar(file), c.read);
    EXPECT_EQ(failure, FileFailure{});
  }
}

// Read as the pass reads, through stretches of whole lines where the buffer
// holds them and line by line where it does not, every line's start in the
// file is where the stretch says it is, whatever the buffer's size.
TEST_F(TextFileTest, StretchesSayWhereTheirLinesLie) {
  const std::string text = "a\r\nbb\r\nccc\r\ndddd\r\ne\r\n";
  // With CR LF the lines take 3, 4, 5, 6 and 3 bytes, so the starts are the running sums 0, 3, 7,
  // 12 and 18, and the text ends at 21.
  const std::vector<std::uint64_t> starts = {0, 3, 7, 12, 18};
  scratch_.Write("in.txt", text);
  // dddd with its line end takes 6 bytes and cannot lie whole in a buffer of 5, so that size has
  // to fall back on NextLine; 8 and 11 hold some lines whole and cut others at the edge.
  for (const std::size_t buffer_size :
       {kTransferBufferSize, std::size_t{5}, std::size_t{8}, std::size_t{11}}) {
    FileLayer files(syscalls_, buffer_size);
    TextFile file;
    FileFailure failure;
    EXPECT_EQ(files.OpenForReading(file, "in.txt"), FileFailure{});
    std::vector<std::uint64_t> found;
    // One round tries the buffer's whole lines, then a single line, and asks for more bytes when
    // neither is there. ReadMore giving false ends the loop.
    while (true) {
      if (const Stretch stretch = files.WholeLines(file); !stretch.empty()) {
        const char* at = stretch.bytes.data();
        const char* const end = at + stretch.bytes.size();
        for (; at < end; at = std::find(at, end, '\n') + 1) {
          found.push_back(stretch.OffsetOf(at));
        }
        files.ConsumeStretch(file, stretch);
        EXPECT_EQ(files.LineEnd(file), stretch.OffsetOf(end)) << buffer_size;
        continue;
      }
      Line line;
      if (files.NextLine(file, line) == LineRead::kLine) {
        found.push_back(line.offset);
        continue;
      }
      const FileResult<bool> read = files.ReadMore(file);
      if (read.failed()) failure = read.failure;
      if (!read.value) break;
    }
    EXPECT_EQ(found, starts) << buffer_size;
    EXPECT_EQ(files.LineEnd(file), text.size()) << buffer_size;
    EXPECT_EQ(failure, FileFailure{}) << buffer_size;
  }
}

// A file cut in place and written anew is read again from its start.
TEST_F(TextFileTest, ReadFromStartReadsACutFileAnew) {
  scratch_.Write("in.txt", "first\r\nsecond\r\nhalf");
  TextFile file;
  FileFailure failure;
  EXPECT_EQ(files_.OpenForReading(file, "in.txt"), FileFailure{});
  std::string line;
  while (ReadLine(files_, file, line, &failure)) {
  }
  scratch_.Write("in.txt", "new\r\n");  // the same file, emptied
  // A file now shorter than what was read, 5 bytes against 19, is the sign of a cut in place.
  EXPECT_LT(files_.FileSize(file).value, files_.ReadSoFar(file));
  // The text half was still held as the start of a line. Starting over has to drop it, or the
  // first line would read halfnew.
  EXPECT_EQ(files_.ReadFromStart(file), FileFailure{});
  EXPECT_EQ(files_.ReadSoFar(file), 0u);
  ASSERT_TRUE(ReadLine(files_, file, line, &failure));
  EXPECT_EQ(line, "new");
  EXPECT_EQ(files_.LineStart(file), 0u);
  EXPECT_EQ(files_.LineEnd(file), 5u);
  EXPECT_FALSE(ReadLine(files_, file, line, &failure));
  EXPECT_FALSE(CopyUnfinishedLine(files_, file, line)) << "no half line left";
  EXPECT_EQ(failure, FileFailure{});
}

TEST_F(TextFileTest, LongLineIsSkippedWithoutGrowingTheLine) {
  scratch_.Write("in.txt", Repeat('L', 4 * kTransferBufferSize) + "\r\nz\r\n");
  TextFile file;
  FileFailure failure;
  EXPECT_EQ(files_.OpenForReading(file, "in.txt"), FileFailure{});
  std::string line;
  ReadLine(files_, file, line, &failure);
  EXPECT_EQ(line.size(), kMaxLineLength);
  // The rest of the line is skipped, not collected: a string that had taken in all four buffers
  // would have grown far beyond this bound.
  EXPECT_LT(line.capacity(), 2 * kMaxLineLength);
  ReadLine(files_, file, line, &failure);
  EXPECT_EQ(line, "z");
  EXPECT_EQ(failure, FileFailure{});
}

TEST_F(TextFileTest, WritesEveryByteUnchangedThenCrLf) {
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
  // The 256 bytes include CR, LF, NUL and the mark, and are one more than a line read back may
  // hold: writing neither escapes nor cuts. The empty line is CR LF alone.
  EXPECT_EQ(WriteAllLines({all_bytes, ""}), all_bytes + "\r\n\r\n");
}

TEST_F(TextFileTest, ManyLinesAcrossBufferBoundariesRoundTrip) {
  std::vector<std::string> lines;
  std::string expected;
  // Lengths run from 0 to 254, below the 255 at which reading would cut, so the lines compare
  // equal after the round trip. Their changing length moves the line ends to many places in the
  // buffer.
  for (int i = 0; expected.size() <= 3 * kTransferBufferSize; ++i) {
    lines.push_back(
        std::string(static_cast<std::size_t>(i % 255), 'a' + i % 26));
    expected += lines.back() + "\r\n";
  }
  ASSERT_GT(expected.size(), 3 * kTransferBufferSize);
  EXPECT_EQ(WriteAllLines(lines), expected);
  EXPECT_EQ(ReadAllLines("out.txt"), lines);
}

// Only a trailing run of end-of-file marks ends a file, so only such a run
// is cut off before appending, and only within the last 128 bytes.
TEST_F(TextFileTest, OpenForAppendingCutsATrailingRunOfMarksInTheLast128Bytes) {
  struct AppendCase {
    const char* label;
    std::string content;
    std::string after;
  };
  // With text and 200 marks the file has 204 bytes; the last 128 are marks and go, which leaves
  // text and 72 marks. A mark 129 bytes from the end is out of reach. Nothing adds a missing line
  // end: behind more, the new text follows directly as morenew.
  const std::vector<AppendCase> cases = {
      {"missing file", "", "new\r\n"},
      {"empty file", "", "new\r\n"},
      {"no mark", "abc\r\n", "abc\r\nnew\r\n"},
      {"ends with a mark", "abc\r\n\x1a", "abc\r\nnew\r\n"},
      {"ends with a run of marks", "abc\r\n\x1a\x1a\x1a", "abc\r\nnew\r\n"},
      {"marks with text behind them stay", "abc\r\n\x1ajunk\x1amore",
       "abc\r\n\x1ajunk\x1amorenew\r\n"},
      {"a mark before a line end stays", "abc\x1a\r\n", "abc\x1a\r\nnew\r\n"},
      {"only the run behind the last text goes", "abc\x1a\r\n\x1a\x1a",
       "abc\x1a\r\nnew\r\n"},
      {"a tail of nothing but marks", "text" + Repeat('\x1a', 128),
       "textnew\r\n"},
      {"marks further back than 128 bytes stay", "text" + Repeat('\x1a', 200),
       "text" + Repeat('\x1a', 72) + "new\r\n"},
      {"mark 129 bytes from the end stays", "\x1a" + Repeat('x', 128),
       "\x1a" + Repeat('x', 128) + "new\r\n"},
      {"mark in a long file", Repeat('z', 100000) + "\r\n\x1a",
       Repeat('z', 100000) + "\r\nnew\r\n"},
  };
  for (const auto& c : cases) {
    unlink("log.txt");
    // The missing and the empty file have the same content in the table, so the label tells them
    // apart. The std::string makes this a comparison of text, not of pointers.
    if (c.label != std::string("missing file")) {
      scratch_.Write("log.txt", c.content);
    }
    TextFile file;
    EXPECT_EQ(files_.OpenForAppending(file, "log.txt"), FileFailure{});
    EXPECT_EQ(files_.WriteLine(file, "new"), FileFailure{});
    EXPECT_EQ(files_.CloseTextFile(file), FileFailure{}) << c.label;
    EXPECT_EQ(scratch_.Read("log.txt"), c.after) << c.label;
  }
}

TEST_F(TextFileTest, CreatingNeverTakesAnExistingName) {
  scratch_.Write("taken.txt", "stays\r\n");
  TextFile file;
  EXPECT_EQ(files_.CreateTextFile(file, "taken.txt"),
            FileFailure::System(EEXIST));
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(scratch_.Read("taken.txt"), "stays\r\n");
  EXPECT_EQ(files_.CreateTextFile(file, "new.txt"), FileFailure{});
  struct stat status {};
  ASSERT_EQ(stat("new.txt", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "private until it replaces a log";
}

TEST_F(TextFileTest, DestructorClosesWithoutWritingTheBuffer) {
  {
    TextFile file;
    EXPECT_EQ(files_.CreateTextFile(file, "out.txt"), FileFailure{});
    EXPECT_EQ(files_.WriteLine(file, "never written"), FileFailure{});
  }
  // The file was created but the line stayed in the buffer: leaving it to the destructor gives up
  // the text, so a writer has to call CloseTextFile.
  EXPECT_EQ(scratch_.Read("out.txt"), "");
}

TEST_F(TextFileTest, OpeningAnOpenHandleClosesItFirst) {
  TextFile file;
  EXPECT_EQ(files_.CreateTextFile(file, "first.txt"), FileFailure{});
  EXPECT_EQ(files_.WriteLine(file, "kept"), FileFailure{});
  scratch_.Write("second.txt", "second\r\n");
  // Unlike the destructor, opening over an open handle writes the buffer out first, as an ordinary
  // close does.
  EXPECT_EQ(files_.OpenForReading(file, "second.txt"), FileFailure{});
  EXPECT_EQ(scratch_.Read("first.txt"), "kept\r\n");
  EXPECT_EQ(file.name(), "second.txt");
  std::string line;
  FileFailure failure;
  ReadLine(files_, file, line, &failure);
  EXPECT_EQ(line, "second");
  EXPECT_EQ(failure, FileFailure{});
}

// What each operation returns, with "close a closed handle" as the cheap
// failure.
class FailureResultTest : public TextFileTest {
 protected:
  FileFailure MakeFailure() {
    TextFile never_opened;
    return files_.CloseTextFile(never_opened);
  }
};

TEST_F(FailureResultTest, ClosingAClosedHandleFails) {
  TextFile file;
  EXPECT_EQ(files_.CloseTextFile(file), FileFailure{FileFinding::kNotOpen});
  EXPECT_EQ(files_.CreateTextFile(file, "out.txt"), FileFailure{});
  EXPECT_EQ(files_.CloseTextFile(file), FileFailure{});
  EXPECT_EQ(files_.CloseTextFile(file), FileFailure{FileFinding::kNotOpen});
  EXPECT_FALSE(file.is_open());
}

// Each operation says what it found itself: a failure before it changes
// neither what it does nor what it returns.
TEST_F(FailureResultTest, EachOperationReturnsItsOwnFailure) {
  scratch_.Write("in.txt", "a\r\n");
  ASSERT_TRUE(MakeFailure().failed());
  TextFile file;
  EXPECT_EQ(files_.OpenForReading(file, "in.txt"), FileFailure{});
  EXPECT_TRUE(file.is_open());
  ASSERT_TRUE(MakeFailure().failed());
  // A handle of its own: opening with file would close it first, and the read below needs it open.
  TextFile missing;
  EXPECT_EQ(files_.OpenForReading(missing, "missing.txt"),
            FileFailure::System(ENOENT));
  ASSERT_TRUE(MakeFailure().failed());
  std::string line;
  FileFailure failure;
  EXPECT_TRUE(ReadLine(files_, file, line, &failure));
  EXPECT_EQ(line, "a");
  EXPECT_EQ(failure, FileFailure{});
}

TEST_F(FailureResultTest, LineOperationsOnTheWrongKindOfHandleFail) {
  scratch_.Write("in.txt", "a\r\n");
  // kNotOpen also stands for a handle open in the other direction: reading from a file being
  // written and writing to a file being read.
  const FileFailure not_open{FileFinding::kNotOpen};
  TextFile closed;
  std::string line;
  FileFailure failure;
  EXPECT_FALSE(ReadLine(files_, closed, line, &failure));
  EXPECT_EQ(failure, not_open);
  EXPECT_FALSE(CopyUnfinishedLine(files_, closed, line));
  TextFile writing;
  ASSERT_EQ(files_.CreateTextFile(writing, "out.txt"), FileFailure{});
  // Cleared, so that the next check cannot pass on the failure left by the closed handle.
  failure = {};
  EXPECT_FALSE(ReadLine(files_, writing, line, &failure));
  EXPECT_EQ(failure, not_open);
  EXPECT_EQ(files_.CloseTextFile(writing), FileFailure{});
  TextFile reading;
  ASSERT_EQ(files_.OpenForReading(reading, "in.txt"), FileFailure{});
  EXPECT_EQ(files_.WriteLine(reading, "x"), not_open);
  EXPECT_EQ(files_.WriteBytes(reading, "x\r\n"), not_open);
  EXPECT_EQ(files_.CloseTextFile(reading), FileFailure{});
  EXPECT_EQ(scratch_.Read("in.txt"), "a\r\n");
}

}  // namespace
}  // namespace kestro
