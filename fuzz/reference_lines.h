#ifndef KESTRO_FUZZ_REFERENCE_LINES_H_
#define KESTRO_FUZZ_REFERENCE_LINES_H_

#include <cstddef>
#include <string_view>

namespace kestro::fuzz {

// The character that ends a file being read.
inline constexpr char kReferenceEndMark = 26;

// The lines of a text file's bytes by the reading rules, one at a time and
// without copying: a carriage return ends a line and takes a line feed right
// behind it along; a lone line feed is an ordinary character; the first
// character 26 ends the file; a line keeps its first 255 characters; an
// empty file has no line, and a last line without a line end still counts.
class ReferenceLines {
 public:
  explicit ReferenceLines(std::string_view bytes);

  bool AtEnd() const { return rest_.empty(); }
  // The next line; only while !AtEnd().
  std::string_view Next();

 private:
  std::string_view rest_;
};

}  // namespace kestro::fuzz

#endif  // KESTRO_FUZZ_REFERENCE_LINES_H_
