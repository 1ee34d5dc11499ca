/*
 * Checks the binary records that a gzip member carries in its extra field: their byte layout, the
 * round trip through encoder and decoder, the refusal of damaged input, and the building, reading
 * and patching of the whole field. SomeRecord and SomeTotals give the tests their shared input,
 * and Subfield frames bytes by hand so that a test can mix, cut and alter subfields. Data goes
 * from a struct through an encoder into a framed subfield and comes back through ReadMemberExtra.
 * The last test takes that path through zlib, where the length can be filled in only once the
 * member has been compressed.
 */
#include "files/run_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <limits>
#include <string>

#include "files/gzip_members.h"
#include "tests/support/gunzip.h"

namespace kestro {
namespace {

// The length and the first value of run need more than 32 bits, so a field stored too narrow would
// not survive the round trip.
MemberRecord SomeRecord() {
  MemberRecord record;
  record.flags = MemberRecord::kFirst;
  record.run = {1798761600123456, 4242};
  record.index = 0;
  record.length = 123456789012;
  return record;
}

// The numbers all differ, so two fields swapped by the encoder or the decoder would be noticed;
// bytes is 2^40, again beyond 32 bits.
RunTotals SomeTotals() {
  RunTotals totals;
  totals.bytes = 1ull << 40;
  totals.lines = 99;
  totals.members = 3;
  totals.compressed = 777;
  totals.first_date = 20261201;
  totals.last_date = 20261230;
  totals.first_kept_date = 20261231;
  // Gives the digest the bytes 0xa0 to 0xbf, all different, so that a shifted or reversed copy
  // cannot compare equal.
  for (std::size_t i = 0; i < totals.sha256.size(); ++i) {
    totals.sha256[i] = static_cast<unsigned char>(0xa0 + i);
  }
  totals.header_lines = {"Trimmed by Kestro 3.1 on 12/31/26", "-----"};
  return totals;
}

// Frames data as one gzip extra subfield: two id bytes, a two-byte length with the low byte first,
// then the data. A record of 26 bytes gets the length bytes 0x1a 0x00. The length has 16 bits, so
// data must not exceed 65535 bytes.
std::string Subfield(const char id[2], std::string_view data) {
  std::string out(id, 2);
  out += static_cast<char>(data.size() & 0xff);
  out += static_cast<char>(data.size() >> 8);
  out.append(data);
  return out;
}

// The bytes of each subfield are exactly the format's: a reader in another
// language finds every field where the format says.
TEST(RunRecordTest, EncodesTheFieldsLittleEndianVersionFirst) {
  const std::string record = EncodeMemberRecord(SomeRecord());
  // Version 1, flags 1, time 8, the second value of run 4, index 4 and length 8 make 26. This must
  // stop the test on failure, because the lines below index into the string.
  ASSERT_EQ(record.size(), 26u);
  EXPECT_EQ(record[0], 1);                     // version
  EXPECT_EQ(record[1], MemberRecord::kFirst);  // flags
  std::int64_t time = 0;
  // Starts at record[9], the most significant byte, and shifts what is gathered up by eight bits
  // each round. The cast keeps bytes from 0x80 up from being sign-extended where char is signed.
  for (int i = 7; i >= 0; --i) {
    time = time << 8 | static_cast<unsigned char>(record[2 + i]);
  }
  EXPECT_EQ(time, 1798761600123456);
  // 4242 is 0x1092, so 0x92 stands at offset 10 and 0x10 at offset 11.
  EXPECT_EQ(static_cast<unsigned char>(record[10]), 4242 & 0xff);
  EXPECT_EQ(static_cast<unsigned char>(record[11]), 4242 >> 8);
  EXPECT_EQ(record.substr(14, 4), std::string(4, '\0'));  // index 0

  const RunTotals totals = SomeTotals();
  const std::string encoded = EncodeRunTotals(totals);
  // The sum follows the layout, with a two-byte length before each header line. It also gives the
  // offsets used below: the dates start at 1 + 8 + 8 + 4 + 8 = 29, the digest at 41 and the first
  // header line's length at 73.
  EXPECT_EQ(encoded.size(), 1u + 8 + 8 + 4 + 8 + 4 * 3 + 32 + 2 +
                                totals.header_lines[0].size() + 2 +
                                totals.header_lines[1].size());
  // 20261201 = 0x01352951
  EXPECT_EQ(encoded.substr(29, 4), std::string("\x51\x29\x35\x01", 4));
  EXPECT_EQ(static_cast<unsigned char>(encoded[41]), 0xa0);
  // 0x21 is 33, the length of the first header line, whose text follows directly.
  EXPECT_EQ(encoded.substr(73, 2), std::string("\x21\x00", 2));
  EXPECT_EQ(encoded.substr(75, 33), totals.header_lines[0]);
}

// Decoding goes into a fresh object, so a field dropped on either side would keep its default and
// differ from the input.
TEST(RunRecordTest, DecodesWhatItEncodes) {
  MemberRecord last = SomeRecord();
  last.flags = MemberRecord::kLast;
  // The largest 32-bit values and a time of -1 have all their bits set, which shows up a lost sign
  // or a truncated byte.
  last.index = std::numeric_limits<std::uint32_t>::max();
  last.run = {-1, std::numeric_limits<std::uint32_t>::max()};
  RunTotals empty;
  RunTotals no_header = SomeTotals();
  // Empty lines still take up their two-byte lengths of 0, so the layout keeps its shape.
  no_header.header_lines = {"", ""};
  const struct {
    const char* label;
    MemberRecord record;
    RunTotals totals;
  } cases[] = {
      {"a first member", SomeRecord(), SomeTotals()},
      {"extreme values", last, empty},
      {"no header lines", SomeRecord(), no_header},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MemberRecord record;
    ASSERT_EQ(DecodeMemberRecord(EncodeMemberRecord(c.record), record),
              RecordDecoding::kDecoded);
    EXPECT_EQ(record, c.record);
    RunTotals totals;
    ASSERT_EQ(DecodeRunTotals(EncodeRunTotals(c.totals), totals),
              RecordDecoding::kDecoded);
    EXPECT_EQ(totals, c.totals);
  }
}

// A subfield cut anywhere, or with bytes behind it, or of a version to
// come, is never read as a record.
TEST(RunRecordTest, RefusesCutLongAndUnknownSubfields) {
  const std::string record = EncodeMemberRecord(SomeRecord());
  const std::string totals = EncodeRunTotals(SomeTotals());
  // Tries each proper prefix, 0 to 25 bytes for the record. Empty input counts as malformed, not
  // as an unknown version.
  for (std::size_t size = 0; size < record.size(); ++size) {
    MemberRecord read;
    EXPECT_EQ(DecodeMemberRecord(record.substr(0, size), read),
              RecordDecoding::kMalformed)
        << size;
  }
  for (std::size_t size = 0; size < totals.size(); ++size) {
    RunTotals read;
    EXPECT_EQ(DecodeRunTotals(totals.substr(0, size), read),
              RecordDecoding::kMalformed)
        << size;
  }
  MemberRecord read_record;
  RunTotals read_totals;
  EXPECT_EQ(DecodeMemberRecord(record + "x", read_record),
            RecordDecoding::kMalformed);
  EXPECT_EQ(DecodeRunTotals(totals + "x", read_totals),
            RecordDecoding::kMalformed);
  // The size stays right and just the version byte changes from 1 to 2, so a caller can tell a
  // newer format from damage.
  std::string newer = record;
  newer[0] = 2;
  EXPECT_EQ(DecodeMemberRecord(newer, read_record),
            RecordDecoding::kUnknownVersion);
  newer = totals;
  newer[0] = 2;
  EXPECT_EQ(DecodeRunTotals(newer, read_totals),
            RecordDecoding::kUnknownVersion);
}

TEST(RunRecordTest, ReadsTheFieldsOfAMembersExtra) {
  const MemberRecord record = SomeRecord();
  const RunTotals totals = SomeTotals();
  const std::string kr = Subfield(kRunSubfield, EncodeMemberRecord(record));
  const std::string kt = Subfield(kTotalsSubfield, EncodeRunTotals(totals));
  const std::string kb = Subfield(kBoardSubfield, "/srv/bbs");
  // dictzip's and BGZF's subfields, as other programs write them.
  const std::string ra = Subfield("RA", std::string(10, '\x01'));
  const std::string bc = Subfield("BC", "\x10\x00");
  // Offset 4 is the record's version byte, behind two id bytes and two length bytes; the framing
  // itself stays valid.
  std::string newer_kr = kr;
  newer_kr[4] = 9;
  // The board is judged apart from the records: it is still read beside a refused one. problem
  // tells why a whole run subfield was refused; where there is none, as in another program's
  // member, it stays kDecoded and the record is simply absent. Totals count only together with a
  // run record, and stray bytes at the end cost even a well-formed record its place.
  const struct {
    const char* label;
    std::string extra;
    bool has_record;
    bool has_totals;
    const char* board;  // nullptr: none
    RecordDecoding problem;
  } cases[] = {
      {"as the archive writes it", MemberExtraField("/srv/bbs", &record), true,
       false, "/srv/bbs", RecordDecoding::kDecoded},
      {"with totals", MemberExtraField("/srv/bbs", &record, &totals), true,
       true, "/srv/bbs", RecordDecoding::kDecoded},
      {"an older member: the board alone", kb, false, false, "/srv/bbs",
       RecordDecoding::kDecoded},
      {"another program's member", ra + bc, false, false, nullptr,
       RecordDecoding::kDecoded},
      {"other subfields around ours", ra + kr + bc + kt + kb, true, true,
       "/srv/bbs", RecordDecoding::kDecoded},
      {"a run record cut short", kr.substr(0, kr.size() - 1), false, false,
       nullptr, RecordDecoding::kDecoded},
      {"a run record whose length says less",
       Subfield(kRunSubfield, EncodeMemberRecord(record).substr(0, 20)) + kb,
       false, false, "/srv/bbs", RecordDecoding::kMalformed},
      {"a version to come", newer_kr + kb, false, false, "/srv/bbs",
       RecordDecoding::kUnknownVersion},
      {"totals without a run record", kt + kb, false, false, "/srv/bbs",
       RecordDecoding::kDecoded},
      {"bytes behind the subfields", kr + kb + "xy", false, false, "/srv/bbs",
       RecordDecoding::kMalformed},
      {"nothing", "", false, false, nullptr, RecordDecoding::kDecoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const MemberExtra read = ReadMemberExtra(c.extra);
    EXPECT_EQ(read.record.has_value(), c.has_record);
    if (c.has_record) {
      EXPECT_EQ(*read.record, record);
    }
    EXPECT_EQ(read.totals.has_value(), c.has_totals);
    if (c.has_totals) {
      EXPECT_EQ(*read.totals, totals);
    }
    EXPECT_EQ(read.board.has_value(), c.board != nullptr);
    if (c.board != nullptr && read.board) {
      EXPECT_EQ(*read.board, c.board);
    }
    EXPECT_EQ(read.problem, c.problem);
    // None of the cases holds a filler subfield, so the flag must stay off; the check after the
    // loop turns it on.
    EXPECT_FALSE(read.filler);
  }
  EXPECT_TRUE(ReadMemberExtra(Subfield(kFillerSubfield, "\0\0")).filler);
}

// FEXTRA holds at most 65535 bytes: a long board and long header lines are
// cut so that the field still holds the run's records whole.
TEST(RunRecordTest, KeepsTheFieldWithinItsLimit) {
  const MemberRecord record = SomeRecord();
  RunTotals totals = SomeTotals();
  // The two lines together come to 80000 bytes and the board alone to 70001, so both kinds of text
  // have to be cut.
  totals.header_lines = {std::string(40000, 'h'), std::string(40000, 'r')};
  const std::string board = "/" + std::string(70000, 'b');
  const std::string extra = MemberExtraField(board, &record, &totals);
  EXPECT_LE(extra.size(), 0xffffu);
  const MemberExtra read = ReadMemberExtra(extra);
  ASSERT_TRUE(read.record && read.totals && read.board);
  EXPECT_EQ(read.totals->header_lines[0].size(), kLongestHeaderLine);
  EXPECT_EQ(read.board->size(), kLongestRecordedBoard);
  EXPECT_EQ(*read.board, board.substr(0, kLongestRecordedBoard));
  // Without records the board keeps the room it always had.
  EXPECT_EQ(ReadMemberExtra(MemberExtraField(board, nullptr)).board->size(),
            0xffffu - 4);
}

// The length is written into a compressed member's header after the fact;
// zlib and every gzip reader still take the member as it stands.
TEST(RunRecordTest, RecordsTheLengthInACompressedMember) {
  const std::string text = "CALLER 1 at 2400 bps\r\n";
  MemberRecord record = SomeRecord();
  // The eight bytes of the length are in place before compression, so filling them in later moves
  // nothing.
  record.length = 0;
  const std::string extra = MemberExtraField("/srv/bbs", &record);
  // The zeroed allocator pointers make zlib use its own default; they must be set before
  // deflateInit2.
  z_stream stream{};
  // 31 is 15 window bits plus 16, which asks zlib for a gzip header and trailer.
  ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string name = "ACTIVITY.001";
  // zlib reads extra and name through these pointers while deflate writes the header, so both
  // strings must live until then. hcrc stays 0, so there is no header checksum for the later patch
  // to break.
  gz_header header{};
  header.extra = reinterpret_cast<Bytef*>(const_cast<char*>(extra.data()));
  header.extra_len = static_cast<uInt>(extra.size());
  header.name = reinterpret_cast<Bytef*>(name.data());
  ASSERT_EQ(deflateSetHeader(&stream, &header), Z_OK);
  std::string member(4096, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(member.data());
  stream.avail_out = static_cast<uInt>(member.size());
  // A single Z_FINISH call is enough because the output has room for everything; Z_STREAM_END
  // confirms that the trailer is written too.
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  member.resize(stream.total_out);
  deflateEnd(&stream);

  // The CRC in the trailer covers the uncompressed text and not the header, so it still matches
  // after the patch.
  ASSERT_TRUE(RecordMemberLength(member.data(), member.size(), member.size()));
  // The extra field starts at offset 12, behind ten bytes of fixed gzip header and two bytes of
  // extra length.
  const MemberExtra read =
      ReadMemberExtra(std::string_view(member).substr(12, extra.size()));
  ASSERT_TRUE(read.record);
  EXPECT_EQ(read.record->length, member.size());
  const auto inflated = test_support::Gunzip(member);
  ASSERT_TRUE(inflated);
  EXPECT_EQ(inflated->bytes, text);

  // A member without the run record first is left alone.
  std::string plain = test_support::GzipMember(text);
  const std::string before = plain;
  // With no run record to fill in, the call returns false and must leave the buffer byte for byte
  // as it was.
  EXPECT_FALSE(RecordMemberLength(plain.data(), plain.size(), 1));
  EXPECT_EQ(plain, before);
}

}  // namespace
}  // namespace kestro
