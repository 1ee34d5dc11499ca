/*
 * Checks that compiled terminfo entries are decoded correctly and that the choice for or against
 * colour follows from TERM, NO_COLOR and the entry found. The parsing tests feed entries built in
 * memory by CompiledEntry to TerminfoColours and ParseTerminfo; two more read the machine's own
 * database and skip when it is absent. The TerminalColourTest fixture fills small terminfo trees
 * under a scratch directory and points a TerminalEnvironment at them, so lookups go through
 * directories whose contents the test knows.
 */
#include "terminal/terminal_colour.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/compiled_terminfo.h"
#include "support/scratch_dir.h"
#include "terminal/terminal_environment.h"
#include "terminal/terminal_info.h"

namespace kestro {
namespace {

using test_support::AlternateCharsetStrings;
using test_support::CompiledEntry;
using test_support::Format;
using test_support::NumbersWithColours;
using test_support::Strings;

// Two outcomes are kept apart in `colours`: 0 means the entry was read and offers no colours,
// nullopt means the bytes could not be read as an entry.
struct ParseCase {
  const char* name;
  std::string entry;
  std::optional<int> colours;
};

TEST(TerminfoColoursTest, ReadsTheColoursNumber) {
  // The names with their closing NUL take 8 bytes and the booleans 3, an odd total of 11 after the
  // 12-byte header, so a padding byte precedes the numbers. The cut-short cases below are made
  // from this entry: one byte off the end splits its last number, and 11 bytes are one less than a
  // header.
  const std::string eight =
      CompiledEntry(Format::kLegacy, "t8|test", 3, NumbersWithColours(8));
  // Terminfo's max_colors is number 13 counting from 0, so a vector of 13 numbers stops just short
  // of it. They are all 8, so reading a neighbour by mistake would give 8 instead of 0. In the
  // file format -1 marks an absent capability and -2 a cancelled one.
  const ParseCase cases[] = {
      {"legacy, alignment byte", eight, 8},
      {"legacy, no alignment byte",
       CompiledEntry(Format::kLegacy, "ab", 1, NumbersWithColours(256)), 256},
      {"wide numbers",
       CompiledEntry(Format::kWideNumbers, "t|x", 2,
                     NumbersWithColours(16777216)),
       16777216},
      {"wide numbers, alignment byte",
       CompiledEntry(Format::kWideNumbers, "abc", 2, NumbersWithColours(88)),
       88},
      {"colours absent",
       CompiledEntry(Format::kLegacy, "m", 0, NumbersWithColours(-1)), 0},
      {"colours cancelled",
       CompiledEntry(Format::kWideNumbers, "m", 0, NumbersWithColours(-2)), 0},
      {"too few numbers",
       CompiledEntry(Format::kLegacy, "m", 0, std::vector<long>(13, 8)), 0},
      {"numbers cut short", eight.substr(0, eight.size() - 1), std::nullopt},
      {"header cut short", eight.substr(0, 11), std::nullopt},
      {"not terminfo", "#!/bin/sh\necho hello\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(TerminfoColours(c.entry), c.colours) << c.name;
  }
}

TEST(TerminfoColoursTest, ReadsTheSystemsOwnEntries) {
  const std::vector<std::string> system = {"/lib/terminfo",
                                           "/usr/share/terminfo"};
  if (!FindTerminfoColours(system, "xterm-256color")) {
    GTEST_SKIP() << "no terminfo database on this machine";
  }
  EXPECT_EQ(FindTerminfoColours(system, "xterm-256color"), 256);
  EXPECT_EQ(FindTerminfoColours(system, "xterm"), 8);
  EXPECT_EQ(FindTerminfoColours(system, "vt100"), 0);
}

TEST(ParseTerminfoTest, ReadsTheAlternateCharacterSet) {
  const Strings vt100 =
      AlternateCharsetStrings("\x0e", "\x0f", "``jjkkllmmqqxx", "\x1b)0");
  const std::string full =
      CompiledEntry(Format::kLegacy, "v|vt", 1, NumbersWithColours(8), vt100);
  // Two bytes off the end take enacs's closing NUL and the '0' before it. The numbers and the
  // other strings stay whole, so the entry must still parse.
  const std::string table_cut = full.substr(0, full.size() - 2);
  // In terminfo's order acsc is string 146 and enacs string 155, so 147 strings, numbered from 0,
  // end with acsc. The ones before it stay unset, hence no smacs or rmacs either.
  Strings only_acsc(147);
  only_acsc[146] = "qqxx";
  const struct {
    const char* name;
    std::string entry;
    std::optional<std::string> smacs, rmacs, acsc, enacs;
  } cases[] = {
      {"all four", full, "\x0e", "\x0f", "``jjkkllmmqqxx", "\x1b)0"},
      {"wide numbers",
       CompiledEntry(
           Format::kWideNumbers, "x", 0, NumbersWithColours(256),
           AlternateCharsetStrings("\x1b(0", "\x1b(B", "qqxx", std::nullopt)),
       "\x1b(0", "\x1b(B", "qqxx", std::nullopt},
      {"no strings",
       CompiledEntry(Format::kLegacy, "n", 0, NumbersWithColours(8)),
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"fewer strings than enacs's place",
       CompiledEntry(Format::kLegacy, "f", 0, NumbersWithColours(8), only_acsc),
       std::nullopt, std::nullopt, "qqxx", std::nullopt},
      // The last string, enacs, loses its end: it is not taken half.
      {"string table cut short", table_cut, "\x0e", "\x0f", "``jjkkllmmqqxx",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TerminfoEntry> entry = ParseTerminfo(c.entry);
    // Ends the test if parsing failed, because the checks below dereference the optional.
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->enter_alt_charset, c.smacs);
    EXPECT_EQ(entry->exit_alt_charset, c.rmacs);
    EXPECT_EQ(entry->acs_chars, c.acsc);
    EXPECT_EQ(entry->enable_alt_charset, c.enacs);
  }
  EXPECT_EQ(ParseTerminfo(full)->colours, 8);
  // Header, names and boolean take 12 + 5 + 1 = 18 bytes, so 20 bytes hold just the first number.
  // A cut there fails the whole entry, unlike the cut in the string table.
  EXPECT_FALSE(ParseTerminfo(full.substr(0, 20)).has_value());
}

TEST(ParseTerminfoTest, ReadsTheSystemsOwnEntries) {
  const std::vector<std::string> system = {"/lib/terminfo",
                                           "/usr/share/terminfo"};
  const std::optional<TerminfoEntry> xterm = FindTerminfo(system, "xterm");
  const std::optional<TerminfoEntry> linux = FindTerminfo(system, "linux");
  if (!xterm || !linux) GTEST_SKIP() << "no terminfo database on this machine";
  EXPECT_EQ(xterm->enter_alt_charset, "\x1b(0");
  EXPECT_EQ(xterm->exit_alt_charset, "\x1b(B");
  // Only the horizontal line's pair is looked for, not the whole string. An absent acsc becomes ""
  // and fails the check instead of being dereferenced.
  EXPECT_NE(xterm->acs_chars.value_or("").find("qq"), std::string::npos);
  EXPECT_EQ(linux->enter_alt_charset, "\x0e");
  EXPECT_EQ(linux->enable_alt_charset, "\x1b)0");
}

struct ColourCase {
  std::optional<std::string> term;
  std::optional<std::string> no_color;
  bool colour;
};

// Googletest builds a new fixture for each test, so the trees are written afresh. The entry "both"
// has 8 colours under terminfo and 2 under system, so searching in the wrong order would turn its
// result from colour to none.
class TerminalColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path root = scratch_.path();
    Install(root / "terminfo", "t8", NumbersWithColours(8));
    Install(root / "terminfo", "t2", NumbersWithColours(2));
    Install(root / "terminfo", "tnone", NumbersWithColours(-1));
    Install(root / "terminfo", "both", NumbersWithColours(8));
    Install(root / "home" / ".terminfo", "home2", NumbersWithColours(2));
    Install(root / "system", "sys2", NumbersWithColours(2));
    Install(root / "system", "both", NumbersWithColours(2));
    Install(root / "system", "broken", NumbersWithColours(2));
    Write(root / "terminfo" / "b" / "broken", "not an entry");
    // Some systems file entries under the hexadecimal code of the letter.
    Write(root / "system" / "78" / "xhex2",
          CompiledEntry(Format::kLegacy, "xhex2", 0, NumbersWithColours(2)));
    env_.terminfo = (root / "terminfo").string();
    env_.home = (root / "home").string();
    env_.system_terminfo_directories = {(root / "system").string()};
  }

  static void Write(const std::filesystem::path& path,
                    const std::string& bytes) {
    // An ofstream does not create missing directories, so they come first. The stream is a
    // temporary that closes at the end of its statement, so the bytes are written out before Write
    // returns.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static void Install(const std::filesystem::path& directory,
                      const std::string& name,
                      const std::vector<long>& numbers) {
    // Entries are filed under the first letter of their name: t8 in root/terminfo becomes
    // terminfo/t/t8.
    Write(directory / name.substr(0, 1) / name,
          CompiledEntry(Format::kWideNumbers, name, 1, numbers));
  }

  test_support::ScratchDir scratch_;
  TerminalEnvironment env_;
};

TEST_F(TerminalColourTest, DecidesFromNoColorTermAndTerminfo) {
  const ColourCase cases[] = {
      {"t8", std::nullopt, true},
      {"t8", "1", false},  // NO_COLOR asks for no colour
      {"t8", "", true},    // an empty NO_COLOR does not
      {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},
      {"dumb", std::nullopt, false},
      {"t2", std::nullopt, false},
      {"tnone", std::nullopt, false},    // an entry without colours
      {"home2", std::nullopt, false},    // found in ~/.terminfo
      {"sys2", std::nullopt, false},     // found in the system directory
      {"xhex2", std::nullopt, false},    // filed under "78"
      {"both", std::nullopt, true},      // $TERMINFO comes first
      {"broken", std::nullopt, false},   // an unreadable entry is passed by
      {"unknown", std::nullopt, false},  // no entry: nothing known
      {"../t/t8", std::nullopt, false},  // not a name: not looked up
  };
  for (const ColourCase& c : cases) {
    // Each case changes its own copy, so its TERM and NO_COLOR cannot carry over to the next one.
    TerminalEnvironment env = env_;
    env.term = c.term;
    env.no_color = c.no_color;
    EXPECT_EQ(TerminalHasColour(env), c.colour)
        << "TERM=" << c.term.value_or("(unset)")
        << " NO_COLOR=" << c.no_color.value_or("(unset)");
  }
}

TEST_F(TerminalColourTest, SearchesTerminfoThenHomeThenTheSystem) {
  EXPECT_EQ(TerminfoDirectories(env_),
            (std::vector<std::string>{
                (scratch_.path() / "terminfo").string(),
                (scratch_.path() / "home" / ".terminfo").string(),
                (scratch_.path() / "system").string()}));
  // With no TERMINFO or HOME given, nothing stands in for them in the list.
  TerminalEnvironment bare;
  bare.system_terminfo_directories = {"/s"};
  EXPECT_EQ(TerminfoDirectories(bare), std::vector<std::string>{"/s"});
}

}  // namespace
}  // namespace kestro
