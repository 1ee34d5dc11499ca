#include "trim/archive_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/syscalls.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::ScratchDir;

// Which names are a log's archive files, and of which month; the others are
// no archive of that log, however close their names come.
TEST(ArchiveFilesTest, NamesGiveTheLogAndTheMonth) {
  struct Case {
    const char* name;
    int year;  // 0: no archive of ACTIVITY.001
    int month;
  };
  const Case cases[] = {
      {"ACTIVITY.001-2026-12.gz", 2026, 12},
      {"ACTIVITY.001-2027-01.gz", 2027, 1},
      {"ACTIVITY.001-0999-09.gz", 999, 9},
      {"ACTIVITY.001-2026-00.gz", 0, 0},
      {"ACTIVITY.001-2026-13.gz", 0, 0},
      {"ACTIVITY.001-2026-1.gz", 0, 0},
      {"ACTIVITY.001-26-12.gz", 0, 0},
      {"ACTIVITY.001-2026-12.gz.tmp", 0, 0},
      {"ACTIVITY.001-2026-12.gzip", 0, 0},
      {"ACTIVITY.001-2026_12.gz", 0, 0},
      {"ACTIVITY.001-2O26-12.gz", 0, 0},
      {"ACTIVITY.001-+026-12.gz", 0, 0},
      {"ACTIVITY.002-2026-12.gz", 0, 0},
      {"ACTIVITY.0012026-12.gz", 0, 0},
      {"xACTIVITY.001-2026-12.gz", 0, 0},
      {"activity.001-2026-12.gz", 0, 0},
      {"ACTIVITY.001", 0, 0},
  };
  for (const Case& c : cases) {
    const auto file = ArchiveFileOf("ACTIVITY.001", c.name);
    if (c.year == 0) {
      EXPECT_FALSE(file.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(file.has_value()) << c.name;
    EXPECT_EQ(file->name, c.name);
    EXPECT_EQ(file->year, c.year) << c.name;
    EXPECT_EQ(file->month, c.month) << c.name;
  }
}

// Oldest month first across a year's end, whatever order the directory
// lists them in; months count on across years.
TEST(ArchiveFilesTest, OldestMonthFirst) {
  const std::vector<std::string> names = {"ACTIVITY.001-2027-02.gz",
                                          "ACTIVITY.002-2026-01.gz",
                                          "kestro.err",
                                          "ACTIVITY.001-2026-11.gz",
                                          "ACTIVITY.001-2027-01.gz",
                                          "ACTIVITY.001-2026-12.gz",
                                          "ACTIVITY.001"};
  const std::vector<ArchiveFile> files =
      ArchiveFilesAmong("ACTIVITY.001", names);
  std::vector<std::string> found;
  for (const ArchiveFile& file : files) found.push_back(file.name);
  EXPECT_EQ(found, (std::vector<std::string>{
                       "ACTIVITY.001-2026-11.gz", "ACTIVITY.001-2026-12.gz",
                       "ACTIVITY.001-2027-01.gz", "ACTIVITY.001-2027-02.gz"}));
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[2].MonthNumber() - files[1].MonthNumber(), 1);
  EXPECT_EQ(files[3].MonthNumber() - files[0].MonthNumber(), 3);
}

// The directory's names from its start, however much of it was read
// before through the same descriptor, without "." and "..".
TEST(ArchiveFilesTest, ListsEveryNameOfTheDirectory) {
  ScratchDir scratch;
  std::vector<std::string> made;
  for (int i = 0; i < 300; ++i) {
    made.push_back("name-" + std::to_string(i));
    scratch.Write(made.back(), "");
  }
  ASSERT_EQ(mkdir("sub", 0700), 0);
  made.push_back("sub");
  PosixSyscalls syscalls;
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  for (int pass = 0; pass < 2; ++pass) {
    auto names = DirectoryNames(syscalls, directory);
    ASSERT_TRUE(names.has_value());
    std::sort(names->begin(), names->end());
    std::vector<std::string> expected = made;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(*names, expected) << "pass " << pass;
  }
  close(directory);
  EXPECT_FALSE(DirectoryNames(syscalls, directory).has_value());
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace kestro
