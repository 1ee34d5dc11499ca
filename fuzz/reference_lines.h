#ifndef KESTRO_FUZZ_REFERENCE_LINES_H_
#define KESTRO_FUZZ_REFERENCE_LINES_H_

#include <cstddef>
#include <string_view>

namespace kestro::fuzz {

// The character that ends a file being read, where only more of it follows.
inline constexpr char kReferenceEndMark = 26;

// The lines of a text file's bytes by the reading rules, one at a time and
// without copying: the run of characters 26 at the very end of the file is
// no part of it; a carriage return, a line feed or the pair ends a line;
// every other byte, a character 26 too, belongs to its line; a line keeps
// its first 255 characters; an empty file has no line, and a last line
// without a line end still counts.
class ReferenceLines {
 public:
  explicit ReferenceLines(std::string_view bytes);

  bool AtEnd() const { return rest_.empty(); }
  // The next line; only while !AtEnd().
  std::string_view Next();
  // Where the bytes not yet read begin: the end of the last line, its line
  // end included.
  std::size_t Offset() const {
    return static_cast<std::size_t>(rest_.data() - begin_);
  }

 private:
  const char* begin_;
  std::string_view rest_;
};

// The bytes up to and with the last line end: what a reader can take as
// whole lines before a failed read stops it.
std::string_view WholeLinesOf(std::string_view bytes);

}  // namespace kestro::fuzz

#endif  // KESTRO_FUZZ_REFERENCE_LINES_H_
