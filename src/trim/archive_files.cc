/*
 * Picks a log's monthly archives out of a list of file names. ArchiveFilesAmong tries each name
 * with ArchiveFileOf, drops those that do not fit the pattern exactly and sorts the rest by month;
 * DirectoryNames supplies such a list from an open directory.
 */
#include "trim/archive_files.h"

#include <algorithm>

namespace kestro {
namespace {

// The number that `digits` gives, or -1 when they are not all digits.
int DigitsValue(std::string_view digits) {
  // The callers pass two or four characters, so the value cannot overflow.
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<ArchiveFile> ArchiveFileOf(std::string_view log_file_name,
                                         std::string_view name) {
  // "-YYYY-MM.gz" behind the log's name.
  constexpr std::string_view kGz = ".gz";
  constexpr std::size_t kDateSize = 1 + 4 + 1 + 2;
  // The exact length makes the fixed positions below valid: for "ACTIVITY.001" it is 12 + 8 + 3 =
  // 23.
  if (!name.starts_with(log_file_name) ||
      name.size() != log_file_name.size() + kDateSize + kGz.size() ||
      !name.ends_with(kGz)) {
    return std::nullopt;
  }
  const std::string_view date = name.substr(log_file_name.size(), kDateSize);
  if (date[0] != '-' || date[5] != '-') return std::nullopt;
  const int year = DigitsValue(date.substr(1, 4));
  const int month = DigitsValue(date.substr(6, 2));
  // A month that is not all digits arrives as -1 and fails the lower bound.
  if (year < 0 || month < 1 || month > 12) return std::nullopt;
  return ArchiveFile{std::string(name), year, month};
}

std::vector<ArchiveFile> ArchiveFilesAmong(
    std::string_view log_file_name, const std::vector<std::string>& names) {
  std::vector<ArchiveFile> files;
  for (const std::string& name : names) {
    if (auto file = ArchiveFileOf(log_file_name, name)) {
      files.push_back(*std::move(file));
    }
  }
  std::sort(files.begin(), files.end(),
            [](const ArchiveFile& a, const ArchiveFile& b) {
              // December 2025 gives 24311 and January 2026 gives 24312, so the order holds across
              // years.
              return a.MonthNumber() < b.MonthNumber();
            });
  return files;
}

std::optional<std::vector<std::string>> DirectoryNames(Syscalls& syscalls,
                                                       int directory) {
  std::vector<std::string> names;
  if (syscalls.ListDirectory(directory, names) != 0) return std::nullopt;
  return names;
}

}  // namespace kestro
