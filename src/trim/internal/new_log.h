#ifndef KESTRO_TRIM_INTERNAL_NEW_LOG_H_
#define KESTRO_TRIM_INTERNAL_NEW_LOG_H_

#include "trim/log_replacement.h"
#include "trim/log_stage_context.h"

namespace kestro {

// The new log goes, so that the old one alone stays; a failure of its
// removal is not the stop's reason, which the caller has.
void DropNewLog(LogFiles& log_files);

}  // namespace kestro

#endif  // KESTRO_TRIM_INTERNAL_NEW_LOG_H_
