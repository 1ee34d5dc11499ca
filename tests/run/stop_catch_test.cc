#include "run/stop_catch.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "stops/run_ended.h"

namespace kestro {
namespace {

// Says nothing; keeps what it was given, and ends what it is told to.
class RecordingPresenter final : public StopPresenter {
 public:
  StopEnds Present(const Stop& stop) override {
    shown.push_back(std::string(stop.text.core()) + ": " + stop.reason +
                    (stop.ends == StopEnds::kTheLog ? " (log)" : " (run)"));
    return ends_the_run_anyway ? StopEnds::kTheRun : stop.ends;
  }
  std::vector<std::string> shown;
  // As when the error log cannot be written.
  bool ends_the_run_anyway = false;
};

// What the caught stop became: "done", "log" (the stages ended, the run goes
// on) or "run" (RunEnded, with its code).
std::string Outcome(const StopCatch& stops, StopEnds ends,
                    const std::function<void()>& stages) {
  try {
    return RunStages(stops, ends, stages) ? "done" : "log";
  } catch (const RunEnded& ended) {
    return "run " + std::to_string(ended.exit_code);
  }
}

// The caller, not the stage, decides what a stop ends; the presenter may
// only widen it to the run.
TEST(RunStagesTest, TheCallerDecidesWhatAStopEnds) {
  const struct {
    const char* what;
    StopEnds ends;
    bool ends_the_run_anyway;
    const char* outcome;
    const char* shown;
  } cases[] = {
      {"a run's stop", StopEnds::kTheRun, false, "run 1",
       "Closing ACTIVITY.$$$: No space left on device (run)"},
      {"a log's stop", StopEnds::kTheLog, false, "log",
       "Closing ACTIVITY.$$$: No space left on device (log)"},
      {"a log's stop whose record fails", StopEnds::kTheLog, true, "run 1",
       "Closing ACTIVITY.$$$: No space left on device (log)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingPresenter presenter;
    presenter.ends_the_run_anyway = c.ends_the_run_anyway;
    EXPECT_EQ(Outcome(StopCatch(presenter), c.ends,
                      [] {
                        throw Stop(StopStep::kClosingTemp,
                                   "No space left on device");
                      }),
              c.outcome);
    EXPECT_EQ(presenter.shown, std::vector<std::string>{c.shown});
  }
}

TEST(RunStagesTest, StagesThatFinishSayNothing) {
  RecordingPresenter presenter;
  bool ran = false;
  EXPECT_EQ(
      Outcome(StopCatch(presenter), StopEnds::kTheLog, [&] { ran = true; }),
      "done");
  EXPECT_TRUE(ran);
  EXPECT_TRUE(presenter.shown.empty());
}

// Memory that runs out is the prepared stop, once the files are left as it
// needs them; without one it goes on to the entry point, unsaid.
TEST(RunStagesTest, MemoryRunningOutIsThePreparedStop) {
  RecordingPresenter presenter;
  Stop out_of_memory(StopStep::kOutOfMemory, "Cannot allocate memory");
  std::vector<std::string> order;
  const StopCatch stops(presenter, out_of_memory,
                        [&] { order.push_back("files let go"); });
  EXPECT_EQ(Outcome(stops, StopEnds::kTheLog, [] { throw std::bad_alloc(); }),
            "log");
  EXPECT_EQ(order, std::vector<std::string>{"files let go"});
  EXPECT_EQ(
      presenter.shown,
      std::vector<std::string>{"Out of memory: Cannot allocate memory (log)"});

  RecordingPresenter unprepared;
  EXPECT_THROW(RunStages(StopCatch(unprepared), StopEnds::kTheRun,
                         [] { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_TRUE(unprepared.shown.empty());
}

// Memory that runs out while a stop is said is not a second stop: it goes
// on to the entry point, which has its line prepared.
TEST(RunStagesTest, MemoryRunningOutWhileAStopIsSaidIsNoSecondStop) {
  class NoMemoryToSay final : public StopPresenter {
   public:
    StopEnds Present(const Stop&) override {
      ++said;
      throw std::bad_alloc();
    }
    int said = 0;
  };
  NoMemoryToSay presenter;
  Stop out_of_memory(StopStep::kOutOfMemory, "Cannot allocate memory");
  EXPECT_THROW(RunStages(StopCatch(presenter, out_of_memory), StopEnds::kTheRun,
                         [] {
                           throw Stop(StopStep::kClosingTemp,
                                      "No space left on device");
                         }),
               std::bad_alloc);
  EXPECT_EQ(presenter.said, 1);
}

}  // namespace
}  // namespace kestro
