#ifndef KESTRO_TESTS_SUPPORT_COMPILED_TERMINFO_H_
#define KESTRO_TESTS_SUPPORT_COMPILED_TERMINFO_H_

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestro::test_support {

enum class Format { kLegacy, kWideNumbers };

// The strings of an entry by their place; nothing for an absent one.
using Strings = std::vector<std::optional<std::string>>;

// A compiled terminfo entry as tic writes it: header, names, booleans, an
// even-alignment byte where needed, numbers, string offsets and the table
// of strings.
inline std::string CompiledEntry(Format format, const std::string& names,
                                 int booleans, const std::vector<long>& numbers,
                                 const Strings& strings = {}) {
  std::string entry;
  auto put = [&entry](long value, int width) {
    for (int i = 0; i < width; ++i)
      entry += static_cast<char>(value >> (8 * i));
  };
  put(format == Format::kLegacy ? 0432 : 01036, 2);
  put(static_cast<long>(names.size() + 1), 2);
  put(booleans, 2);
  put(static_cast<long>(numbers.size()), 2);
  std::string table;
  std::vector<long> offsets;
  for (const std::optional<std::string>& string : strings) {
    offsets.push_back(string ? static_cast<long>(table.size()) : -1);
    if (string) table += *string + '\0';
  }
  put(static_cast<long>(strings.size()), 2);
  put(static_cast<long>(table.size()), 2);
  entry += names;
  entry += '\0';
  entry.append(static_cast<std::size_t>(booleans), '\1');
  if (entry.size() % 2 != 0) entry += '\0';
  for (long number : numbers) put(number, format == Format::kLegacy ? 2 : 4);
  for (long offset : offsets) put(offset, 2);
  return entry + table;
}

// Numbers as a real entry has them: columns first, `colors` at place 13.
inline std::vector<long> NumbersWithColours(long colours) {
  std::vector<long> numbers(15, -1);
  numbers[0] = 80;
  numbers[13] = colours;
  return numbers;
}

// Strings as a real entry has them: the alternate character set's at
// places 25 (smacs), 38 (rmacs), 146 (acsc) and 155 (enacs).
inline Strings AlternateCharsetStrings(std::optional<std::string> smacs,
                                       std::optional<std::string> rmacs,
                                       std::optional<std::string> acsc,
                                       std::optional<std::string> enacs) {
  Strings strings(160);
  strings[0] = "\x07";  // bel, before them in the table
  strings[25] = std::move(smacs);
  strings[38] = std::move(rmacs);
  strings[146] = std::move(acsc);
  strings[155] = std::move(enacs);
  return strings;
}

// Files `entry` under `directory` as tic does: by the name's first letter.
inline void InstallEntry(const std::filesystem::path& directory,
                         const std::string& name, const std::string& entry) {
  const std::filesystem::path path = directory / name.substr(0, 1) / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << entry;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_COMPILED_TERMINFO_H_
