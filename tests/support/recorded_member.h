#ifndef KESTRO_TESTS_SUPPORT_RECORDED_MEMBER_H_
#define KESTRO_TESTS_SUPPORT_RECORDED_MEMBER_H_

#include <string>
#include <string_view>

#include "files/gzip_members.h"
#include "files/run_record.h"

namespace kestro::test_support {

// One gzip member of `text` as the archive writes it: with the log's and
// board's record, and the run's member record and totals where given.
inline std::string RecordedMember(std::string_view text,
                                  const GzipRecord* record,
                                  const MemberRecord* member = nullptr,
                                  const RunTotals* totals = nullptr) {
  std::string out(GzipBound(text.size()), '\0');
  out.resize(
      CompressMember(text, 6, out.data(), out.size(), record, member, totals));
  return out;
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_RECORDED_MEMBER_H_
