#include "terminal/terminfo_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/compiled_terminfo.h"
#include "support/scoped_variable.h"
#include "support/scratch_dir.h"
#include "support/terminfo_source.h"

namespace kestro {
namespace {

using test_support::CompiledEntry;
using test_support::CompileTerminfo;
using test_support::Format;
using test_support::InstallEntry;
using test_support::NumbersWithColours;
using test_support::ScopedVariable;

// A terminfo source entry that says only its colours, so that the number
// tells which directory it was found in.
std::string ColoursEntry(const std::string& name, int colours) {
  return name + "|Kestro test terminal,\n\tcols#80, colors#" +
         std::to_string(colours) + ",\n";
}

// The colours of the entry that `term` finds; nothing when none is found.
std::optional<int> ColoursOf(const char* term) {
  const std::optional<TerminfoEntry> entry = LoadTerminfo(term);
  if (!entry) return std::nullopt;
  return entry->colours;
}

// The search directories of terminfo(5) in a scratch tree, each with its
// own entries, and the process's variables pointing at them.
class TerminfoSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path root = scratch_.path();
    terminfo_ = root / "terminfo";
    home_ = root / "home";
    first_dir_ = root / "dirs1";
    second_dir_ = root / "dirs2";
    ASSERT_TRUE(CompileTerminfo(
        terminfo_, ColoursEntry("kt-var", 8) + ColoursEntry("kt-all", 8)))
        << "tic cannot compile an entry here";
    ASSERT_TRUE(CompileTerminfo(home_ / ".terminfo",
                                ColoursEntry("kt-home", 16) +
                                    ColoursEntry("kt-all", 16) +
                                    ColoursEntry("kt-home-dirs", 16)));
    ASSERT_TRUE(CompileTerminfo(first_dir_, ColoursEntry("kt-dirs1", 88) +
                                                ColoursEntry("kt-all", 88) +
                                                ColoursEntry("kt-dirs", 88)));
    ASSERT_TRUE(CompileTerminfo(
        second_dir_,
        ColoursEntry("kt-dirs2", 256) + ColoursEntry("kt-all", 256) +
            ColoursEntry("kt-dirs", 256) + ColoursEntry("kt-home-dirs", 256)));
  }

  std::string Dirs() const {
    return first_dir_.string() + ":" + second_dir_.string();
  }

  test_support::ScratchDir scratch_;
  std::filesystem::path terminfo_, home_, first_dir_, second_dir_;
};

TEST_F(TerminfoSearchTest, FollowsEverySearchRuleOfTerminfo) {
  struct Case {
    const char* term;
    bool terminfo_set;
    std::optional<int> colours;  // nothing: no entry found
  };
  const Case cases[] = {
      {"kt-var", true, 8},
      {"kt-var", false, std::nullopt},  // only where $TERMINFO points
      {"kt-all", true, 8},              // $TERMINFO comes first
      {"kt-all", false, 16},            // then ~/.terminfo
      {"kt-home", true, 16},
      {"kt-home-dirs", false, 16},  // ~/.terminfo before $TERMINFO_DIRS
      {"kt-dirs2", true, 256},      // found only through $TERMINFO_DIRS
      {"kt-dirs2", false, 256},
      {"kt-dirs1", false, 88},
      {"kt-dirs", false, 88},  // its directories in their order
      {"kt-unknown", false, std::nullopt},
      {"../dirs1/k/kt-dirs1", false, std::nullopt},  // a path, not a name
      {"", false, std::nullopt},
  };
  const ScopedVariable home("HOME", home_.string());
  const ScopedVariable dirs("TERMINFO_DIRS", Dirs());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.term << (c.terminfo_set ? " with" : " without")
                 << " TERMINFO");
    const ScopedVariable terminfo(
        "TERMINFO", c.terminfo_set
                        ? std::optional<std::string>(terminfo_.string())
                        : std::nullopt);
    EXPECT_EQ(ColoursOf(c.term), c.colours);
  }
}

// The system's entries are searched last, after $TERMINFO_DIRS, and an
// empty element of it stands for the system's directory. (libtinfo does not
// free the list it made from a value with an empty element when the value
// changes and another lookup follows, so that value comes last; the program
// itself looks up once.)
TEST_F(TerminfoSearchTest, SystemEntriesStillFoundBesideTheUsersOwn) {
  const ScopedVariable home("HOME", home_.string());
  const ScopedVariable terminfo("TERMINFO", terminfo_.string());
  for (const std::string& dirs : {Dirs(), Dirs() + ":"}) {
    SCOPED_TRACE("TERMINFO_DIRS=" + dirs);
    const ScopedVariable set("TERMINFO_DIRS", dirs);
    const std::optional<TerminfoEntry> system = LoadTerminfo("xterm-256color");
    if (!system) GTEST_SKIP() << "no terminfo database on this machine";
    EXPECT_EQ(system->colours, 256);
    EXPECT_EQ(ColoursOf("kt-dirs2"), 256);
  }
}

TEST(LoadTerminfoTest, ReadsTheColoursAndTheAlternateCharacterSet) {
  test_support::ScratchDir scratch;
  const std::filesystem::path directory = scratch.path() / "terminfo";
  ASSERT_TRUE(CompileTerminfo(
      directory,
      "kt-vt|VT100 with colours,\n"
      "\tcols#80, colors#8,\n"
      "\tacsc=``jjkkllmmqqxx, enacs=\\E)0, rmacs=^O, smacs=^N,\n"
      "kt-xterm|xterm-like,\n"
      "\tcols#80, colors#256,\n"
      "\tacsc=qqxx, rmacs=\\E(B, smacs=\\E(0$<2>,\n"
      "kt-mono|no colours and no line drawing,\n"
      "\tcols#80,\n"
      "kt-cancelled|colours taken back from the entry it uses,\n"
      "\tcolors@, acsc@, use=kt-vt,\n"))
      << "tic cannot compile an entry here";
  const ScopedVariable terminfo("TERMINFO", directory.string());
  const ScopedVariable dirs("TERMINFO_DIRS", std::nullopt);
  const ScopedVariable home("HOME", scratch.path().string());
  const struct {
    const char* term;
    TerminfoEntry entry;
  } cases[] = {
      {"kt-vt", {8, "``jjkkllmmqqxx", "\x0e", "\x0f", "\x1b)0"}},
      // Padding stays in the string; the glyphs take it out.
      {"kt-xterm", {256, "qqxx", "\x1b(0$<2>", "\x1b(B", std::nullopt}},
      {"kt-mono", {0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"kt-cancelled", {0, std::nullopt, "\x0e", "\x0f", "\x1b)0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    const std::optional<TerminfoEntry> entry = LoadTerminfo(c.term);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->colours, c.entry.colours);
    EXPECT_EQ(entry->acs_chars, c.entry.acs_chars);
    EXPECT_EQ(entry->enter_alt_charset, c.entry.enter_alt_charset);
    EXPECT_EQ(entry->exit_alt_charset, c.entry.exit_alt_charset);
    EXPECT_EQ(entry->enable_alt_charset, c.entry.enable_alt_charset);
  }
}

// Entries written in either binary format (16-bit numbers, or the 32-bit
// ones that tic writes for 256 colours and more) are read; a damaged one is
// no entry at all.
TEST(LoadTerminfoTest, ReadsBothBinaryFormatsAndRefusesDamagedEntries) {
  test_support::ScratchDir scratch;
  const std::filesystem::path directory = scratch.path() / "terminfo";
  const std::string eight =
      CompiledEntry(Format::kLegacy, "kb-eight", 3, NumbersWithColours(8));
  InstallEntry(directory, "kb-eight", eight);
  InstallEntry(directory, "kb-wide",
               CompiledEntry(Format::kWideNumbers, "kb-wide", 2,
                             NumbersWithColours(16777216)));
  InstallEntry(directory, "kb-cut", eight.substr(0, eight.size() - 1));
  InstallEntry(directory, "kb-script", "#!/bin/sh\necho hello\n");
  const ScopedVariable terminfo("TERMINFO", directory.string());
  const ScopedVariable dirs("TERMINFO_DIRS", std::nullopt);
  const ScopedVariable home("HOME", scratch.path().string());
  const struct {
    const char* term;
    std::optional<int> colours;
  } cases[] = {{"kb-eight", 8},
               {"kb-wide", 16777216},
               {"kb-cut", std::nullopt},
               {"kb-script", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EQ(ColoursOf(c.term), c.colours);
  }
}

TEST(LoadTerminfoTest, ReadsTheSystemsOwnEntries) {
  const ScopedVariable terminfo("TERMINFO", std::nullopt);
  const ScopedVariable dirs("TERMINFO_DIRS", std::nullopt);
  const std::optional<TerminfoEntry> xterm = LoadTerminfo("xterm");
  const std::optional<TerminfoEntry> linux = LoadTerminfo("linux");
  const std::optional<TerminfoEntry> vt100 = LoadTerminfo("vt100");
  if (!xterm || !linux || !vt100) {
    GTEST_SKIP() << "no terminfo database on this machine";
  }
  EXPECT_EQ(ColoursOf("xterm-256color"), 256);
  EXPECT_EQ(xterm->colours, 8);
  EXPECT_EQ(vt100->colours, 0);
  EXPECT_EQ(xterm->enter_alt_charset, "\x1b(0");
  EXPECT_EQ(xterm->exit_alt_charset, "\x1b(B");
  EXPECT_NE(xterm->acs_chars.value_or("").find("qq"), std::string::npos);
  EXPECT_EQ(linux->enter_alt_charset, "\x0e");
  EXPECT_EQ(linux->enable_alt_charset, "\x1b)0");
  // A generic type names no real terminal: nothing to draw with.
  EXPECT_FALSE(LoadTerminfo("unknown").has_value());
}

}  // namespace
}  // namespace kestro
