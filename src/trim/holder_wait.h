#ifndef KESTRO_TRIM_HOLDER_WAIT_H_
#define KESTRO_TRIM_HOLDER_WAIT_H_

#include <functional>
#include <optional>
#include <string>

#include "files/text_file.h"
#include "trim/log_holders.h"
#include "trim/log_stage_context.h"

namespace kestro {

// How often the holders are looked for again while they hold the log, and
// how long one must keep the run waiting before it is named: a node that
// opens, writes and closes is caught holding now and then, and keeps
// nobody waiting for long.
inline constexpr int kHolderLookMs = 100;
inline constexpr int kHolderNamedAfterMs = 1000;

// How a wait for holders ended: the holder still there when the bound ran
// out, if any, and what the last look could see.
struct HolderWait {
  std::optional<LogHolder> outlasted;
  HolderVisibility visibility;
};

// Waits while other processes hold `file` open for writing, up to the
// stage's bound, calling `each_poll` every `poll_us` meanwhile (to copy
// what they write). A holder that keeps the run waiting is named ("Waiting
// for PID 4242 (dosemu) to close ACTIVITY.001."), and again when another
// one is then waited for, and the seconds of the wait are told as it goes
// on.
HolderWait WaitWhileHeld(const LogStageContext& stage, const TextFile& file,
                         int poll_us, const std::function<void()>& each_poll);

// How long a wait of the stage may last: its limit, or what is left of the
// run's budget when that is less.
int WaitBoundMs(const LogStageContext& stage);

// "10 minutes", "2 seconds": a bound in words.
std::string WaitLimitText(int ms);

}  // namespace kestro

#endif  // KESTRO_TRIM_HOLDER_WAIT_H_
