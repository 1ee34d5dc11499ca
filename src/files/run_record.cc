/*
 * Turns a run's record and totals into gzip FEXTRA subfields and reads them back. The encoders
 * write their fields in a fixed order through Put and the decoders take them in that same order
 * through Reader, so both sides have to change together. MemberExtraField adds the IDs and lengths
 * around the encoded data; ReadMemberExtra walks such a field and hands the run's subfields to
 * their decoders. RecordMemberLength overwrites one number in a header already built, which works
 * only while "Kr" comes first.
 */
#include "files/run_record.h"

#include <algorithm>
#include <cstring>

namespace kestro {
namespace {

constexpr std::size_t kMemberRecordSize = 1 + 1 + 8 + 4 + 4 + 8;
// Everything of "Kt" but its two header lines' bytes.
constexpr std::size_t kTotalsFixedSize =
    1 + 8 + 8 + 4 + 8 + 4 + 4 + 4 + 32 + 2 + 2;
// The gzip header counts the FEXTRA bytes in a 16-bit number.
constexpr std::size_t kLongestExtra = 0xffff;

template <typename Number>
void Put(std::string& out, Number value) {
  // Low byte first whatever the machine's own order: the 16-bit 0x1234 goes out as 34 12.
  for (std::size_t i = 0; i < sizeof(Number); ++i) {
    out += static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
}

// The data must stay within 65535 bytes, as its length goes out in two bytes.
void PutSubfield(std::string& out, const char id[2], std::string_view data) {
  out.append(id, 2);
  Put(out, static_cast<std::uint16_t>(data.size()));
  out.append(data);
}

// Takes little-endian numbers off the front of a subfield's data.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  template <typename Number>
  bool Take(Number& value) {
    if (data_.size() < sizeof(Number)) return false;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(Number); ++i) {
      // Through unsigned char, as a signed char of 0x80 or more would be sign-extended and set all
      // the higher bits.
      bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[i]))
              << (8 * i);
    }
    value = static_cast<Number>(bits);
    data_.remove_prefix(sizeof(Number));
    return true;
  }
  bool TakeBytes(unsigned char* out, std::size_t count) {
    if (data_.size() < count) return false;
    std::memcpy(out, data_.data(), count);
    data_.remove_prefix(count);
    return true;
  }
  bool TakeText(std::string& text) {
    std::uint16_t length;
    // The length is already taken when the text proves too short, so a reader is of no use after a
    // failure; the decoders give up at the first one.
    if (!Take(length) || data_.size() < length) return false;
    text.assign(data_.substr(0, length));
    data_.remove_prefix(length);
    return true;
  }
  bool done() const { return data_.empty(); }

 private:
  std::string_view data_;
};

// Checked before anything else is taken, so that another version's layout counts as unknown and
// not as malformed. Empty data is malformed.
RecordDecoding Version(Reader& reader) {
  std::uint8_t version;
  if (!reader.Take(version)) return RecordDecoding::kMalformed;
  return version == kRunRecordVersion ? RecordDecoding::kDecoded
                                      : RecordDecoding::kUnknownVersion;
}

bool Is(std::string_view id, const char expected[2]) {
  return id[0] == expected[0] && id[1] == expected[1];
}

}  // namespace

std::string EncodeMemberRecord(const MemberRecord& record) {
  std::string out;
  Put(out, kRunRecordVersion);
  Put(out, record.flags);
  Put(out, record.run.start_microseconds);
  Put(out, record.run.process);
  Put(out, record.index);
  // The 18 bytes before this number (1 + 1 + 8 + 4 + 4) are part of kRecordedLengthOffset; a field
  // added or moved ahead of it shifts the place that RecordMemberLength writes to.
  Put(out, record.length);
  return out;
}

std::string EncodeRunTotals(const RunTotals& totals) {
  std::string out;
  Put(out, kRunRecordVersion);
  Put(out, totals.bytes);
  Put(out, totals.lines);
  Put(out, totals.members);
  Put(out, totals.compressed);
  Put(out, totals.first_date);
  Put(out, totals.last_date);
  Put(out, totals.first_kept_date);
  out.append(reinterpret_cast<const char*>(totals.sha256.data()),
             totals.sha256.size());
  for (const std::string& line : totals.header_lines) {
    const std::size_t length = std::min(line.size(), kLongestHeaderLine);
    Put(out, static_cast<std::uint16_t>(length));
    out.append(line, 0, length);
  }
  return out;
}

RecordDecoding DecodeMemberRecord(std::string_view data, MemberRecord& record) {
  Reader reader(data);
  if (const RecordDecoding version = Version(reader);
      version != RecordDecoding::kDecoded) {
    return version;
  }
  // Decoded into a local, so that the caller's record stays as it was on a failure.
  MemberRecord read;
  if (!reader.Take(read.flags) || !reader.Take(read.run.start_microseconds) ||
      !reader.Take(read.run.process) || !reader.Take(read.index) ||
      !reader.Take(read.length) || !reader.done()) {
    return RecordDecoding::kMalformed;
  }
  record = read;
  return RecordDecoding::kDecoded;
}

RecordDecoding DecodeRunTotals(std::string_view data, RunTotals& totals) {
  Reader reader(data);
  if (const RecordDecoding version = Version(reader);
      version != RecordDecoding::kDecoded) {
    return version;
  }
  RunTotals read;
  if (!reader.Take(read.bytes) || !reader.Take(read.lines) ||
      !reader.Take(read.members) || !reader.Take(read.compressed) ||
      !reader.Take(read.first_date) || !reader.Take(read.last_date) ||
      !reader.Take(read.first_kept_date) ||
      !reader.TakeBytes(read.sha256.data(), read.sha256.size()) ||
      !reader.TakeText(read.header_lines[0]) ||
      !reader.TakeText(read.header_lines[1]) || !reader.done()) {
    return RecordDecoding::kMalformed;
  }
  totals = std::move(read);
  return RecordDecoding::kDecoded;
}

std::string MemberExtraField(const std::string& board,
                             const MemberRecord* record,
                             const RunTotals* totals) {
  std::string extra;
  if (record != nullptr)
    PutSubfield(extra, kRunSubfield, EncodeMemberRecord(*record));
  if (totals != nullptr)
    PutSubfield(extra, kTotalsSubfield, EncodeRunTotals(*totals));
  // The 4 bytes are the board subfield's own ID and length. This cannot wrap: a record takes 4 +
  // 26 bytes and the longest totals 4 + 77 + 2 * 30000, together 60111, which still leaves 5420
  // for the board.
  const std::size_t room = kLongestExtra - extra.size() - 4;
  // With a record the limit is 4096, below the room even beside the longest totals, so a run's
  // last member names the board just as its others do.
  const std::size_t length = std::min(
      {board.size(), room, record != nullptr ? kLongestRecordedBoard : room});
  PutSubfield(extra, kBoardSubfield, std::string_view(board).substr(0, length));
  return extra;
}

MemberExtra ReadMemberExtra(std::string_view extra) {
  MemberExtra read;
  std::string_view rest = extra;
  while (rest.size() >= 4) {
    const std::string_view id = rest.substr(0, 2);
    // The shift binds tighter than the or: the bytes 1a 00 give 26, the size of a run record.
    const std::size_t length =
        static_cast<unsigned char>(rest[2]) |
        static_cast<std::size_t>(static_cast<unsigned char>(rest[3])) << 8;
    // A length that runs past the end leaves the rest unconsumed, which the check behind the loop
    // then sees.
    if (rest.size() - 4 < length) break;
    const std::string_view data = rest.substr(4, length);
    rest.remove_prefix(4 + length);
    if (Is(id, kBoardSubfield)) {
      read.board = std::string(data);
    } else if (Is(id, kFillerSubfield)) {
      read.filler = true;
    } else if (Is(id, kRunSubfield)) {
      MemberRecord record;
      const RecordDecoding decoding = DecodeMemberRecord(data, record);
      if (decoding == RecordDecoding::kDecoded) read.record = record;
      // The first problem is kept; a later subfield that decodes does not clear it.
      if (read.problem == RecordDecoding::kDecoded) read.problem = decoding;
    } else if (Is(id, kTotalsSubfield)) {
      RunTotals totals;
      const RecordDecoding decoding = DecodeRunTotals(data, totals);
      if (decoding == RecordDecoding::kDecoded) read.totals = std::move(totals);
      if (read.problem == RecordDecoding::kDecoded) read.problem = decoding;
    }
  }
  // A field that its subfields do not fill is not one this program wrote,
  // and totals without their member's record say nothing: neither is
  // trusted.
  if (!rest.empty() && (read.record || read.totals)) {
    read.problem = RecordDecoding::kMalformed;
  }
  // One bad subfield drops both, so a sound record goes too when its totals did not decode. The
  // board and the filler mark stay.
  if (read.problem != RecordDecoding::kDecoded || !read.record) {
    read.record.reset();
    read.totals.reset();
  }
  return read;
}

bool RecordMemberLength(char* member, std::size_t size, std::uint64_t length) {
  constexpr std::size_t kFlags = 3;
  constexpr unsigned char kExtraFlag = 4;
  constexpr std::size_t kFirstSubfield = 12;
  // The size comes first, as it covers the bytes read after it: 34 + 8 = 42 bytes are needed, and
  // the version lies at 12 + 4 = 16.
  if (size < kRecordedLengthOffset + 8 ||
      (static_cast<unsigned char>(member[kFlags]) & kExtraFlag) == 0 ||
      !Is(std::string_view(member + kFirstSubfield, 2), kRunSubfield) ||
      static_cast<unsigned char>(member[kFirstSubfield + 4]) !=
          kRunRecordVersion) {
    return false;
  }
  std::string bytes;
  Put(bytes, length);
  std::memcpy(member + kRecordedLengthOffset, bytes.data(), bytes.size());
  return true;
}

}  // namespace kestro
