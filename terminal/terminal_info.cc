#include "terminal/terminal_info.h"

#include <cstdint>
#include <fstream>

namespace kestro {
namespace {

constexpr int kLegacyMagic = 0432;
constexpr int kWideNumbersMagic = 01036;
constexpr int kHeaderShorts = 6;
constexpr int kColoursNumber = 13;  // the place of `colors` among the numbers
constexpr std::size_t kLargestEntry = 64 * 1024;  // real entries hold a few kB

// Little-endian signed integer of `width` bytes at `offset`.
std::int32_t ReadNumber(std::string_view bytes, std::size_t offset, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
  }
  if (width == 2) return static_cast<std::int16_t>(value);
  return static_cast<std::int32_t>(value);
}

std::optional<std::string> ReadEntry(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes;
  bytes.resize(kLargestEntry);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

// A terminal name that is a plain file name, not a path out of the tree.
bool UsableName(std::string_view term) {
  return !term.empty() && term != "." && term != ".." &&
         term.find('/') == std::string_view::npos;
}

std::string HexName(unsigned char c) {
  constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[c >> 4], kDigits[c & 0x0F]};
}

}  // namespace

std::optional<int> TerminfoColours(std::string_view entry) {
  if (entry.size() < kHeaderShorts * 2) return std::nullopt;
  const int magic = ReadNumber(entry, 0, 2);
  if (magic != kLegacyMagic && magic != kWideNumbersMagic) return std::nullopt;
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
  numbers += numbers % 2;  // the numbers start on an even byte
  if (entry.size() < numbers + static_cast<std::size_t>(number_count) * width) {
    return std::nullopt;
  }
  if (number_count <= kColoursNumber) return 0;
  const std::int32_t colours =
      ReadNumber(entry, numbers + kColoursNumber * width, width);
  return colours < 0 ? 0 : colours;  // -1 absent, -2 cancelled
}

std::vector<std::string> TerminfoDirectories(const TerminalEnvironment& env) {
  std::vector<std::string> directories;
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

std::optional<int> FindTerminfoColours(
    const std::vector<std::string>& directories, std::string_view term) {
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
      if (std::optional<int> colours = TerminfoColours(*entry)) return colours;
    }
  }
  return std::nullopt;
}

}  // namespace kestro
