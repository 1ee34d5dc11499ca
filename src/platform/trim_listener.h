#ifndef KESTRO_PLATFORM_TRIM_LISTENER_H_
#define KESTRO_PLATFORM_TRIM_LISTENER_H_

#include <string_view>

#include "platform/progress.h"

namespace kestro {

// Whoever shows the log stages' work to the person who runs them. The
// stages only tell it; nothing comes back.
class TrimListener {
 public:
  virtual ~TrimListener() = default;

  // A text on the status line, over the previous one.
  virtual void StatusLine(std::string_view text) = 0;
  // The progress values as they stand where the trim pass refreshes them:
  // many times a second while it works, every line read counted as trimmed
  // or as written, no counter lower than before. What to show of them, and
  // when, is the listener's choice.
  virtual void RefreshProgress(const Progress& progress) = 0;
  // A wait that nobody should mistake for a hang: on the status line, and
  // where no screen is seen, as one line on standard error.
  virtual void Waiting(std::string_view text) = 0;
  // The wait that Waiting named goes on, `seconds` after the wait began
  // (which may be before it was named); told about once a second, so that
  // the person sees it is still counting.
  virtual void StillWaiting(int /*seconds*/) {}
  // The log is open and the trim pass about to start: where its progress
  // is shown, the labels for it go up now.
  virtual void PassStarts() {}
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_TRIM_LISTENER_H_
