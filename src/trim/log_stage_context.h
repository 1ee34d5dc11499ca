#ifndef KESTRO_TRIM_LOG_STAGE_CONTEXT_H_
#define KESTRO_TRIM_LOG_STAGE_CONTEXT_H_

#include <string_view>

#include "files/text_file.h"
#include "platform/clock.h"
#include "platform/log_holders.h"
#include "platform/syscalls.h"
#include "platform/trim_listener.h"
#include "trim/wait_budget.h"

namespace kestro {

// What the stages around the trim pass work with.
struct LogStageContext {
  FileLayer& files;
  Syscalls& syscalls;
  Clock& clock;
  TrimListener& listener;
  std::string_view log_file_name;
  // The other processes that hold the log open for writing, and how long
  // the final step waits for them to close it.
  LogHolders& holders;
  int holder_wait_limit_ms;
  // In a run over several logs: the bound that all its waits share (each
  // wait lasts at most the smaller of it and the limit above, and is taken
  // off it), and whether a log that others hold open when it is to be
  // replaced is put aside (ReplaceLog gives nothing back) instead of waited
  // for.
  WaitBudget* wait_budget = nullptr;
  bool put_aside_when_held = false;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_LOG_STAGE_CONTEXT_H_
