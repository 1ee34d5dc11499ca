#include "trim/line_stop.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace {

// Every place of a stop in texts that cross the sixteen-byte blocks, among
// bytes that lie next to the stops in value or have the high bit set.
TEST(FindLineStopTest, FindsTheFirstStopWhereverItStands) {
  const std::string fillers = "\x0b\x0c\x0e\x19\x1b\x80\xff\x8d\x8a\x9a a";
  for (const char stop : {'\r', '\n', '\x1a'}) {
    for (std::size_t length = 0; length <= 50; ++length) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) {
        text += fillers[i % fillers.size()];
      }
      const char* begin = text.data();
      EXPECT_EQ(FindLineStop(begin, begin + length), begin + length)
          << "no stop in " << length;
      for (std::size_t at = 0; at < length; ++at) {
        std::string with_stop = text;
        with_stop[at] = stop;
        if (at + 1 < length) with_stop[length - 1] = stop;  // a later one
        const char* b = with_stop.data();
        EXPECT_EQ(FindLineStop(b, b + length) - b, static_cast<long>(at))
            << "stop " << int(stop) << " at " << at << " of " << length;
      }
    }
  }
}

}  // namespace
}  // namespace kestro
