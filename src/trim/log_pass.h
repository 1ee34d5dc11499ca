#ifndef KESTRO_TRIM_LOG_PASS_H_
#define KESTRO_TRIM_LOG_PASS_H_

#include <cstdint>

#include "files/file_failure.h"

namespace kestro {

// A pass over the old log that writes the new one, as the replacement
// drives it once the pass has run: the old log may still grow, and may be
// cut in place, until the new log has its name.
class LogPass {
 public:
  virtual ~LogPass() = default;

  // The whole lines that the old log has gained since, those that begin
  // before `up_to` (a file that grows as fast as it is read would keep the
  // pass going); true when there were any.
  virtual FileResult<bool> CatchUp(std::uint64_t up_to = UINT64_MAX) = 0;
  // The lines the old log holds now, and a last line without a line end,
  // once the old log can grow no more.
  virtual FileFailure Finish() = 0;
  // Reads the old log again from its start, for one that another program
  // cut in place: what it holds now is read as more lines of the log.
  virtual FileFailure StartOver() = 0;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_LOG_PASS_H_
