#ifndef KESTRO_FILES_GZIP_TAIL_H_
#define KESTRO_FILES_GZIP_TAIL_H_

#include <cstdint>
#include <string>

namespace kestro {

// How a file of concatenated gzip members ends. An append that a kill or a
// power cut interrupted leaves a member cut short, or blocks of zeros, behind
// the last whole member; zcat stops there, so whatever is appended behind it
// could no longer be read. WalkArchive finds it.
struct GzipTail {
  enum class Kind {
    kWhole,     // nothing but whole members
    kCutShort,  // whole members, then what an interrupted append leaves
    kForeign,   // whole members, then bytes that are no gzip member
  };
  Kind kind = Kind::kWhole;
  // Where the last whole member ends: the file's size when it is whole.
  std::uint64_t whole_end = 0;
  // The first whole member that records another log or board than the one
  // expected, as "ACTIVITY.002 of /srv/bbs"; empty when there is none.
  // Members that record nothing (older ones, other programs') are no one's.
  std::string other_record;
};

}  // namespace kestro

#endif  // KESTRO_FILES_GZIP_TAIL_H_
