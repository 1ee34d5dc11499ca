#ifndef KESTRO_TRIM_LOG_STAGE_PARTS_H_
#define KESTRO_TRIM_LOG_STAGE_PARTS_H_

#include <string_view>

#include "files/syscalls.h"
#include "platform/clock.h"
#include "trim/fatal_stopper.h"
#include "trim/log_archive.h"
#include "trim/log_holders.h"
#include "trim/text_file.h"
#include "trim/trim_listener.h"

namespace kestro {

// What the stages around the trim pass work with.
struct LogStageContext {
  FileLayer& files;
  Syscalls& syscalls;
  Clock& clock;
  TrimListener& listener;
  FatalStopper& stopper;
  std::string_view log_file_name;
  // The other processes that hold the log open for writing, and how long
  // the final step waits for them to close it.
  LogHolders& holders;
  int holder_wait_limit_ms;
  // Where what the trim drops is archived, when it is: made durable before
  // the log is replaced.
  LogArchive* archive = nullptr;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_LOG_STAGE_PARTS_H_
