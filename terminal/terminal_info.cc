/*
 * Finds a terminal's compiled terminfo entry on disk and decodes the few capabilities that the
 * display needs. FindTerminfo tries each directory in order, ReadEntry loads the candidate file,
 * and ParseTerminfo walks its sections in their stored order: header, names, booleans, numbers,
 * strings. Each section's start follows from the sizes before it, and those sizes come from the
 * file, so they are checked against the entry's real length before anything is read through them.
 */
#include "terminal/terminal_info.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace kestro {
namespace {

constexpr int kLegacyMagic = 0432;
constexpr int kWideNumbersMagic = 01036;
constexpr int kHeaderShorts = 6;
constexpr int kColoursNumber = 13;  // the place of `colors` among the numbers
// The places of the alternate character set's strings among the strings.
constexpr int kEnterAltCharset = 25;              // smacs
constexpr int kExitAltCharset = 38;               // rmacs
constexpr int kAcsChars = 146;                    // acsc
constexpr int kEnableAltCharset = 155;            // enacs
constexpr std::size_t kLargestEntry = 64 * 1024;  // real entries hold a few kB

// Little-endian signed integer of `width` bytes at `offset`.
std::int32_t ReadNumber(std::string_view bytes, std::size_t offset, int width) {
  // Does no bounds check: the caller must know that `offset + width` lies within `bytes`. Going
  // from the last byte down puts the first one lowest, so 1A 01 gives 0x011A.
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
  }
  // Two bytes need their own sign: FF FF is 65535 in `value` and becomes -1 here, which the
  // callers rely on to see absent values.
  if (width == 2) return static_cast<std::int16_t>(value);
  return static_cast<std::int32_t>(value);
}

std::optional<std::string> ReadEntry(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes;
  bytes.resize(kLargestEntry);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Trims the buffer to what was really read. A longer file is cut at kLargestEntry, and a read
  // that gets nothing leaves an empty string, which ParseTerminfo turns down as too short.
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

// The strings of an entry: a table of 2-byte offsets (-1 absent, -2
// cancelled) into a table of NUL-terminated strings that follows it.
class StringSection {
 public:
  // Negative counts and sizes become zero, and the table's end is held to the entry's end, so a
  // wrong header cannot widen the range that Get reads.
  StringSection(std::string_view entry, std::size_t start, int count,
                int table_size)
      : entry_(entry),
        offsets_(start),
        count_(std::max(count, 0)),
        table_(start + static_cast<std::size_t>(count_) * 2),
        table_end_(std::min(
            entry.size(),
            table_ + static_cast<std::size_t>(std::max(table_size, 0)))) {}

  std::optional<std::string> Get(int index) const {
    // An entry may store fewer strings than the capability's place: with a count of 150, index 155
    // is absent. The offsets end where the table starts, so a table start within the entry also
    // means that every offset can be read.
    if (index >= count_ || table_ > entry_.size()) return std::nullopt;
    const int offset =
        ReadNumber(entry_, offsets_ + static_cast<std::size_t>(index) * 2, 2);
    if (offset < 0) return std::nullopt;
    const std::size_t begin = table_ + static_cast<std::size_t>(offset);
    if (begin >= table_end_) return std::nullopt;
    const std::string_view rest = entry_.substr(begin, table_end_ - begin);
    const std::size_t end = rest.find('\0');
    // A string whose NUL does not come before the table's end counts as absent rather than being
    // cut short.
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, end));
  }

 private:
  std::string_view entry_;
  std::size_t offsets_;
  // `count_`, `table_` and `table_end_` are each initialised from the one before, so they must
  // stay declared in this order.
  int count_;
  std::size_t table_;
  std::size_t table_end_;
};

// A terminal name that is a plain file name, not a path out of the tree.
bool UsableName(std::string_view term) {
  return !term.empty() && term != "." && term != ".." &&
         term.find('/') == std::string_view::npos;
}

std::string HexName(unsigned char c) {
  constexpr char kDigits[] = "0123456789abcdef";
  // One digit for each half of the byte: 'x' is 0x78 and gives "78".
  return {kDigits[c >> 4], kDigits[c & 0x0F]};
}

}  // namespace

std::optional<TerminfoEntry> ParseTerminfo(std::string_view entry) {
  if (entry.size() < kHeaderShorts * 2) return std::nullopt;
  const int magic = ReadNumber(entry, 0, 2);
  if (magic != kLegacyMagic && magic != kWideNumbersMagic) return std::nullopt;
  // The width applies to the numbers section alone; the header and the string offsets are two
  // bytes wide in both formats.
  const int width = magic == kLegacyMagic ? 2 : 4;
  const int name_size = ReadNumber(entry, 2, 2);
  const int boolean_count = ReadNumber(entry, 4, 2);
  const int number_count = ReadNumber(entry, 6, 2);
  if (name_size < 0 || boolean_count < 0 || number_count < 0) {
    return std::nullopt;
  }
  std::size_t numbers = kHeaderShorts * 2 +
                        static_cast<std::size_t>(name_size) +
                        static_cast<std::size_t>(boolean_count);
  // With 20 bytes of names and 37 booleans the sum is 12 + 20 + 37 = 69, so the numbers start at
  // 70.
  numbers += numbers % 2;  // the numbers start on an even byte
  const std::size_t strings =
      numbers + static_cast<std::size_t>(number_count) * width;
  // Once this holds, the whole numbers section lies inside the entry, so the read of the colours
  // below needs no check of its own beyond the count.
  if (entry.size() < strings) return std::nullopt;
  TerminfoEntry parsed;
  if (number_count > kColoursNumber) {
    const std::int32_t colours =
        ReadNumber(entry, numbers + kColoursNumber * width, width);
    parsed.colours = colours < 0 ? 0 : colours;  // -1 absent, -2 cancelled
  }
  const StringSection section{entry, strings, ReadNumber(entry, 8, 2),
                              ReadNumber(entry, 10, 2)};
  parsed.acs_chars = section.Get(kAcsChars);
  parsed.enter_alt_charset = section.Get(kEnterAltCharset);
  parsed.exit_alt_charset = section.Get(kExitAltCharset);
  parsed.enable_alt_charset = section.Get(kEnableAltCharset);
  return parsed;
}

std::optional<int> TerminfoColours(std::string_view entry) {
  const std::optional<TerminfoEntry> parsed = ParseTerminfo(entry);
  if (!parsed) return std::nullopt;
  return parsed->colours;
}

std::vector<std::string> TerminfoDirectories(const TerminalEnvironment& env) {
  std::vector<std::string> directories;
  // The user's own places come before the system's, because FindTerminfo takes the first entry
  // that parses. An empty variable counts as unset; an empty HOME would otherwise give
  // "/.terminfo".
  if (env.terminfo && !env.terminfo->empty()) {
    directories.push_back(*env.terminfo);
  }
  if (env.home && !env.home->empty()) {
    directories.push_back(*env.home + "/.terminfo");
  }
  directories.insert(directories.end(), env.system_terminfo_directories.begin(),
                     env.system_terminfo_directories.end());
  return directories;
}

std::optional<TerminfoEntry> FindTerminfo(
    const std::vector<std::string>& directories, std::string_view term) {
  // Also makes sure that `term` is not empty before front() is called on it.
  if (!UsableName(term)) return std::nullopt;
  const auto first = static_cast<unsigned char>(term.front());
  for (const std::string& directory : directories) {
    // Most systems file an entry under its first letter, some under the
    // letter's hexadecimal code.
    for (const std::string& letter :
         {std::string(1, static_cast<char>(first)), HexName(first)}) {
      const std::optional<std::string> entry =
          ReadEntry(directory + "/" + letter + "/" + std::string(term));
      if (!entry) continue;
      // A file that is not a valid entry does not end the search; the next spelling or directory
      // is tried.
      if (std::optional<TerminfoEntry> parsed = ParseTerminfo(*entry)) {
        return parsed;
      }
    }
  }
  return std::nullopt;
}

std::optional<int> FindTerminfoColours(
    const std::vector<std::string>& directories, std::string_view term) {
  const std::optional<TerminfoEntry> entry = FindTerminfo(directories, term);
  if (!entry) return std::nullopt;
  return entry->colours;
}

}  // namespace kestro
