#ifndef KESTRO_TESTS_SUPPORT_GENERATED_LOG_H_
#define KESTRO_TESTS_SUPPORT_GENERATED_LOG_H_

#include <cstddef>
#include <string>
#include <vector>

#include "support/local_dates.h"
#include "support/todays_texts.h"

namespace kestro::test_support {

// Sessions over `days` days ending today, `per_day` of them a day, every
// line different from every other, and what a trim keeps of them.
class GeneratedLog {
 public:
  GeneratedLog(int days, int per_day) {
    text_ = "Activity log of the board\r\n";
    for (int days_ago = days - 1; days_ago >= 0; --days_ago) {
      const std::string date = DateText(days_ago);
      day_starts_.push_back(text_.size());
      for (int i = 0; i < per_day; ++i) AddSession(date);
    }
  }
  const std::string& text() const { return text_; }
  // What a run with /D<keep_days> writes: the header, then every session of
  // the last `keep_days` days.
  std::string Trimmed(int keep_days) const {
    return TodaysHeader() +
           text_.substr(day_starts_[day_starts_.size() -
                                    static_cast<std::size_t>(keep_days)]);
  }

 private:
  void AddSession(const std::string& date) {
    const std::string n = std::to_string(sessions_++);
    text_ += "CALLER " + n + " from TOWN, ST at 2400 bps on " + date + "\r\n";
    for (const char* step :
         {"Read message #", "Joined conference ", "Downloaded file DOOM",
          "Listed new files, page "}) {
      text_ += "     00:01  ";
      text_ += step;
      text_ += n + "\r\n";
    }
    text_ += std::string(79, '-') + "\r\n";
  }

  std::string text_;
  std::vector<std::size_t> day_starts_;
  int sessions_ = 0;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_GENERATED_LOG_H_
