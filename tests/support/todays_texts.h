#ifndef KESTRO_TESTS_SUPPORT_TODAYS_TEXTS_H_
#define KESTRO_TESTS_SUPPORT_TODAYS_TEXTS_H_

#include <string>

#include "support/local_dates.h"

namespace kestro::test_support {

// What a run of the real program writes today: the two lines that begin a
// trimmed log, and an error record up to its time of day.
inline std::string TodaysHeader() {
  return "Activity log trimmed by Kestro v3.01 on " + DateText(0) + "\r\n" +
         std::string(79, '-') + "\r\n";
}

inline std::string TodaysRecordStart(const std::string& message) {
  return std::string(79, '-') + "\r\n" + message + "\r\nDate : " + DateText(0) +
         "  Time : ";
}

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_TODAYS_TEXTS_H_
