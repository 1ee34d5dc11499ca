#ifndef KESTRO_TESTS_SUPPORT_GUNZIP_H_
#define KESTRO_TESTS_SUPPORT_GUNZIP_H_

#include <zlib.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestro::test_support {

// What a gzip file holds, through zlib's own inflate, member after member
// as zcat reads them, and how many members there were; none when the bytes
// are not whole gzip members (a member cut short, or something else).
struct Gunzipped {
  std::string bytes;
  int members = 0;
};

inline std::optional<Gunzipped> Gunzip(std::string_view file) {
  Gunzipped result;
  while (!file.empty()) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
    stream.avail_in = static_cast<uInt>(file.size());
    int status = Z_OK;
    char out[65536];
    while (status == Z_OK) {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      status = inflate(&stream, Z_NO_FLUSH);
      result.bytes.append(out, sizeof out - stream.avail_out);
    }
    const std::size_t used = file.size() - stream.avail_in;
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    file.remove_prefix(used);
    ++result.members;
  }
  return result;
}

// `text` as one gzip member, through zlib's own deflate: an archive that an
// earlier run wrote, for a test.
inline std::string GzipMember(std::string_view text) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string member(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(member.data());
  stream.avail_out = static_cast<uInt>(member.size());
  deflate(&stream, Z_FINISH);
  member.resize(member.size() - stream.avail_out);
  deflateEnd(&stream);
  return member;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_GUNZIP_H_
