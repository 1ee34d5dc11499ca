#include "files/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "files/line_scan_forms.h"

namespace kestro {

// A failing case names its form.
void PrintTo(const LineScanForm& form, std::ostream* out) { *out << form.name; }

namespace {

// Each form of the searches against plain loops over many texts that cross
// the thirty-two- and sixty-four-byte blocks at every place, among bytes
// that lie next to the line ends in value or have the high bit set.
class LineScanTest : public ::testing::TestWithParam<LineScanForm> {
 protected:
  // Text number `n` of length `length`, the same every run.
  static std::string Text(std::uint32_t n, std::size_t length) {
    static constexpr std::string_view kBytes =
        "\r\n\r\n\r\nab bps on-----\x0b\x0c\x0e\x1a\x80\xff";
    std::string text;
    std::uint32_t state = n * 2654435761u + static_cast<std::uint32_t>(length);
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1664525u + 1013904223u;
      text += kBytes[(state >> 24) % kBytes.size()];
    }
    return text;
  }

  template <typename Check>
  static void ForEachText(Check check) {
    for (std::size_t length = 0; length <= 140; ++length) {
      for (std::uint32_t n = 0; n < 40; ++n) check(Text(n, length));
    }
  }
};

std::size_t PlainLineEnd(std::string_view text) {
  const std::size_t at = text.find_first_of("\r\n");
  return at == std::string_view::npos ? text.size() : at;
}

std::size_t PlainCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' ||
        (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) {
      ++count;
    }
  }
  return count;
}

std::size_t PlainCleanEnd(std::string_view text, std::size_t max_text,
                          std::size_t& count) {
  std::size_t line = 0;
  count = 0;
  for (;;) {
    const std::size_t stop = text.find_first_of("\r\n", line);
    if (stop == std::string_view::npos || stop + 1 >= text.size() ||
        text[stop] != '\r' || text[stop + 1] != '\n' ||
        stop - line > max_text) {
      return line;
    }
    line = stop + 2;
    ++count;
  }
}

TEST_P(LineScanTest, LineEndsAreFoundFirstAndLast) {
  ForEachText([this](const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    EXPECT_EQ(GetParam().find_line_end(begin, end) - begin,
              static_cast<std::ptrdiff_t>(PlainLineEnd(text)));
    const std::size_t last = text.find_last_of("\r\n");
    EXPECT_EQ(GetParam().find_last_line_end(begin, end),
              last == std::string::npos ? nullptr : begin + last);
  });
}

// The plain way: line by line, the mark looked for in each line's text.
std::size_t PlainMarkedLine(std::string_view text, std::string_view mark,
                            std::size_t max_text, std::size_t& lines_before) {
  lines_before = 0;
  std::size_t line = 0;
  while (line < text.size()) {
    std::size_t stop = text.find_first_of("\r\n", line);
    if (stop == std::string_view::npos) stop = text.size();
    const std::string_view line_text =
        text.substr(line, std::min(stop - line, max_text));
    if (line_text.find(mark) != std::string_view::npos) return line;
    if (stop == text.size()) break;
    ++lines_before;
    line = stop + 1;
    if (text[stop] == '\r' && line < text.size() && text[line] == '\n') ++line;
  }
  lines_before = PlainCount(text);
  return text.size();
}

TEST_P(LineScanTest, MarkedLinesAreFoundWithTheLinesBeforeThem) {
  for (const std::string_view mark :
       {std::string_view("bps on"), std::string_view("-----")}) {
    ForEachText([&, this](const std::string& text) {
      std::string with_mark = text;
      if (text.size() > mark.size() && text.size() % 2 == 0) {
        with_mark.replace(text.size() / 3, mark.size(), mark);
      }
      for (const std::size_t max_text : {std::size_t{8}, std::size_t{255}}) {
        std::size_t want_before = 0;
        const std::size_t want =
            PlainMarkedLine(with_mark, mark, max_text, want_before);
        const char* begin = with_mark.data();
        const MarkedLine got = GetParam().find_marked_line(
            begin, begin + with_mark.size(), mark, max_text);
        EXPECT_EQ(got.line - begin, static_cast<std::ptrdiff_t>(want))
            << with_mark.size() << " " << max_text;
        EXPECT_EQ(got.lines_before, want_before);
      }
    });
  }
}

// Long stretches of many blocks that hold nothing like the mark, with
// line ends of every kind (some stretches nothing else), a return at the
// end of a block and its feed at the start of the next, and the mark, or a
// near miss, far in.
TEST_P(LineScanTest, MarkedLinesAreFoundFarIntoLongStretches) {
  constexpr std::string_view kEnds[] = {"\r\n", "\n", "\r", "\r\n\n"};
  const std::string_view mark = "bps on";
  for (std::uint32_t n = 0; n < 60; ++n) {
    std::string text;
    std::uint32_t state = n * 2654435761u;
    const std::size_t size = 2000 + 700 * n;
    while (text.size() < size) {
      state = state * 1664525u + 1013904223u;
      // Lines of 0 to 90 characters, some ending right at a block's edge.
      std::size_t length = (state >> 8) % 91;
      if (n % 3 == 0) length = 63 - text.size() % 64;
      // Nothing but line ends: every counter fills at its fastest.
      if (n % 5 == 4) length = 0;
      text += std::string(length, static_cast<char>('A' + (state >> 20) % 20));
      text += kEnds[(state >> 28) % std::size(kEnds)];
    }
    // The mark, or a near miss ("bpsXon" has its first and last letters
    // in place), in the last part.
    const std::size_t place = size - 300 + (n * 37) % 250;
    text.replace(place, mark.size(), n % 4 == 3 ? "bpsXon" : mark);
    for (const std::size_t max_text : {std::size_t{40}, std::size_t{255}}) {
      std::size_t want_before = 0;
      const std::size_t want =
          PlainMarkedLine(text, mark, max_text, want_before);
      const MarkedLine got = GetParam().find_marked_line(
          text.data(), text.data() + text.size(), mark, max_text);
      EXPECT_EQ(got.line - text.data(), static_cast<std::ptrdiff_t>(want))
          << n << " " << max_text;
      EXPECT_EQ(got.lines_before, want_before) << n << " " << max_text;
    }
  }
}

TEST_P(LineScanTest, CleanLinesStopAtTheFirstLineThatIsNot) {
  ForEachText([this](const std::string& text) {
    // Mostly clean: every lone end made a pair, so that long stretches of
    // clean lines come before the first fault.
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') continue;
      lines += text[i];
      if (text[i] == '\r' && i % 7 != 0) lines += '\n';
    }
    for (const std::size_t max_text : {std::size_t{3}, std::size_t{255}}) {
      std::size_t want_count = 0;
      const std::size_t want = PlainCleanEnd(lines, max_text, want_count);
      const CleanLines got = GetParam().find_clean_lines(
          lines.data(), lines.data() + lines.size(), max_text);
      EXPECT_EQ(got.end - lines.data(), static_cast<std::ptrdiff_t>(want));
      EXPECT_EQ(got.count, want_count);
    }
  });
}

// A line just over the limit must be rewritten (cut), so a run of clean
// lines ends before it, wherever it starts in a block and whatever comes
// before it; a line at the limit is clean.
TEST_P(LineScanTest, CleanLinesEndBeforeALineOverTheLimit) {
  constexpr std::size_t kLimit = 255;
  for (const std::size_t length :
       {kLimit - 1, kLimit, kLimit + 1, kLimit + 2, std::size_t{400}}) {
    for (std::size_t before = 0; before < 140; ++before) {
      // Short lines filling `before` bytes, then the long one and two more.
      std::string lines;
      std::size_t count_before = 0;
      while (lines.size() + 2 <= before) {
        const std::size_t text =
            std::min<std::size_t>(before - lines.size() - 2, 5);
        lines += std::string(text, 'x') + "\r\n";
        ++count_before;
      }
      const std::size_t long_line = lines.size();
      lines += std::string(length, 'y') + "\r\nab\r\ncd\r\n";
      const CleanLines got = GetParam().find_clean_lines(
          lines.data(), lines.data() + lines.size(), kLimit);
      if (length > kLimit) {
        EXPECT_EQ(got.end - lines.data(),
                  static_cast<std::ptrdiff_t>(long_line))
            << length << " after " << before;
        EXPECT_EQ(got.count, count_before) << length << " after " << before;
      } else {
        EXPECT_EQ(got.end - lines.data(),
                  static_cast<std::ptrdiff_t>(lines.size()))
            << length << " after " << before;
        EXPECT_EQ(got.count, count_before + 3) << length << " after " << before;
      }
    }
  }
}

// The searches that the program runs are the widest form this processor
// has, and the plain form is held to the same tables on every machine.
TEST(LineScanFormsTest, ThePlainFormIsAlwaysThereAndTheSearchesUseTheWidest) {
  const std::vector<LineScanForm> forms = LineScanForms();
  ASSERT_FALSE(forms.empty());
  EXPECT_STREQ(forms.front().name, "scalar");
  const std::string text = std::string(100, 'x') + "\r\n" + "yy\n";
  const char* begin = text.data();
  const char* end = begin + text.size();
  EXPECT_EQ(FindLineEnd(begin, end), forms.back().find_line_end(begin, end));
  EXPECT_EQ(FindLastLineEnd(begin, end),
            forms.back().find_last_line_end(begin, end));
}

INSTANTIATE_TEST_SUITE_P(
    EveryForm, LineScanTest, ::testing::ValuesIn(LineScanForms()),
    [](const ::testing::TestParamInfo<LineScanForm>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace kestro
