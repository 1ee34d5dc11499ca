#ifndef KESTRO_FILES_RUN_RECORD_H_
#define KESTRO_FILES_RUN_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// The FEXTRA subfields through which each member of an archive says which
// run wrote it ("Kr", on every member) and what the run archived in all
// ("Kt", on the run's last member only). Both are little-endian and begin
// with their version; a reader that meets a version it does not know treats
// the member as one that records nothing.
// The subfield that names the board's directory, which every member of
// the archive carries, older ones too.
inline constexpr char kBoardSubfield[2] = {'K', 'b'};
inline constexpr char kRunSubfield[2] = {'K', 'r'};
inline constexpr char kTotalsSubfield[2] = {'K', 't'};
inline constexpr std::uint8_t kRunRecordVersion = 1;
// The subfield of the members that take a stopped run's bytes out again
// where another program appended behind them: filler, holding nothing.
inline constexpr char kFillerSubfield[2] = {'K', 'p'};

// One run of the program: when it started (microseconds since the epoch,
// UTC) and its process.
struct RunIdentity {
  std::int64_t start_microseconds = 0;
  std::uint32_t process = 0;
  friend bool operator==(const RunIdentity&, const RunIdentity&) = default;
};

// "Kr": a member's place in its run.
struct MemberRecord {
  static constexpr std::uint8_t kFirst = 1;
  static constexpr std::uint8_t kLast = 2;

  std::uint8_t flags = 0;
  RunIdentity run;
  // From 0, in the order the run wrote its members.
  std::uint32_t index = 0;
  // The member's whole length in the file, header and trailer included.
  std::uint64_t length = 0;

  bool first() const { return (flags & kFirst) != 0; }
  bool last() const { return (flags & kLast) != 0; }
  friend bool operator==(const MemberRecord&, const MemberRecord&) = default;
};

// "Kt": what the whole run archived, carried by its last member, which
// holds no data of its own.
struct RunTotals {
  // Before compression.
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  // The run's members, the last one included, and their compressed bytes.
  std::uint32_t members = 0;
  std::uint64_t compressed = 0;
  // YYYYMMDD as a decimal number, 0 when there is none or it is unknown:
  // the first and the last archived session, and the session that the log
  // begins with after the trim.
  std::uint32_t first_date = 0;
  std::uint32_t last_date = 0;
  std::uint32_t first_kept_date = 0;
  // SHA-256 of every byte the run archived, in order.
  std::array<unsigned char, 32> sha256{};
  // The header and its rule that an earlier trim wrote at the old log's
  // start, without their line ends: they are not archived, but putting the
  // run back needs them. Both empty when the log had none.
  std::array<std::string, 2> header_lines;

  friend bool operator==(const RunTotals&, const RunTotals&) = default;
};

// The longest board directory and header line a member records: together
// with the run's subfields they stay within FEXTRA's 65535 bytes.
inline constexpr std::size_t kLongestRecordedBoard = 4096;
inline constexpr std::size_t kLongestHeaderLine = 30000;

// The subfields' data (behind their ID and length).
std::string EncodeMemberRecord(const MemberRecord& record);
std::string EncodeRunTotals(const RunTotals& totals);

enum class RecordDecoding {
  kDecoded,
  // Shorter than its version says, or longer.
  kMalformed,
  // A version this program does not know.
  kUnknownVersion,
};
RecordDecoding DecodeMemberRecord(std::string_view data, MemberRecord& record);
RecordDecoding DecodeRunTotals(std::string_view data, RunTotals& totals);

// A member's FEXTRA field as the archive writes it: "Kr" first, so that its
// length lies at a fixed place, then "Kt" when there are totals, then the
// board ("Kb"). The board and the header lines are cut to the longest that
// fit.
std::string MemberExtraField(const std::string& board,
                             const MemberRecord* record,
                             const RunTotals* totals = nullptr);

// What a member's FEXTRA field says. Subfields of other programs are
// passed over; a field whose subfields do not fill it exactly, or a run
// subfield that does not decode, records no run.
struct MemberExtra {
  std::optional<std::string> board;
  std::optional<MemberRecord> record;
  std::optional<RunTotals> totals;
  // A "Kr" or "Kt" was there but did not decode, and why.
  RecordDecoding problem = RecordDecoding::kDecoded;
  // A member of filler ("Kp").
  bool filler = false;
};
MemberExtra ReadMemberExtra(std::string_view extra);

// Where in a gzip member whose header begins with the "Kr" subfield the
// member's length is recorded, from the member's first byte.
inline constexpr std::size_t kRecordedLengthOffset = 10 + 2 + 4 + 18;
// Writes `length` into the "Kr" subfield of the member's header, which the
// member's first `size` bytes hold; false when they hold no such subfield
// first in FEXTRA.
bool RecordMemberLength(char* member, std::size_t size, std::uint64_t length);

}  // namespace kestro

#endif  // KESTRO_FILES_RUN_RECORD_H_
