#ifndef KESTRO_TRIM_STOP_H_
#define KESTRO_TRIM_STOP_H_

#include <string>
#include <string_view>
#include <utility>

#include "trim/stop_messages.h"

namespace kestro {

// What a stop ends: the whole run, or, in a run over all the board's logs,
// only the log being trimmed. The run decides; the stage that stops does
// not know.
enum class StopEnds { kTheRun, kTheLog };

// Why a run, or one of its logs, stops: thrown by the stage that cannot go
// on, once it has left the files as the stop needs them, and caught in one
// place by the run, which decides what it ends and presents it (the record,
// the line on standard error, the message on the screen).
struct Stop {
  // `log_name` is the log's name, for the stops that name it.
  Stop(StopStep at, std::string_view log_name, std::string why)
      : step(at), text(at, log_name), reason(std::move(why)) {}
  Stop(StopStep at, std::string why) : Stop(at, {}, std::move(why)) {}

  StopStep step;
  StopText text;
  // In words, from the file failure where there is one.
  std::string reason;
  StopEnds ends = StopEnds::kTheRun;
  // The line on standard error, line end included, made in advance for a
  // stop whose saying must need no memory (memory running out); empty: it
  // is made from the text and the reason when said.
  std::string line;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_STOP_H_
