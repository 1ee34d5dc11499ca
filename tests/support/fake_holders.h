#ifndef KESTRO_TESTS_SUPPORT_FAKE_HOLDERS_H_
#define KESTRO_TESTS_SUPPORT_FAKE_HOLDERS_H_

#include <sys/types.h>

#include <functional>
#include <utility>
#include <vector>

#include "files/watched_file.h"
#include "platform/log_holders.h"

namespace kestro::test_support {

// Holders as a test makes them up: every look (counted from 1) gets what
// `answer` gives for it, nobody by default. What was asked for is kept.
class FakeHolders final : public LogHolders {
 public:
  HolderScan Find(const WatchedFile& file) override {
    asked.emplace_back(file.device, file.inode);
    ++looks;
    return answer ? answer(looks) : HolderScan{};
  }

  std::function<HolderScan(int look)> answer;
  int looks = 0;
  std::vector<std::pair<dev_t, ino_t>> asked;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_FAKE_HOLDERS_H_
