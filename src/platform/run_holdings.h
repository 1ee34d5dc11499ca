#ifndef KESTRO_PLATFORM_RUN_HOLDINGS_H_
#define KESTRO_PLATFORM_RUN_HOLDINGS_H_

namespace kestro {

// What a trimming run holds while it works, for its fatal stop to let go of
// in order: the files first, so that the error log does not need a
// descriptor or memory that they hold, and the directory's lock once the
// record is written, so that no other run waits for a countdown or for a
// standard error that nobody reads.
class RunHoldings {
 public:
  virtual ~RunHoldings() = default;
  // Closes the log and ACTIVITY.$$$ without writing what their buffers
  // hold: the stop leaves both on disk as they stand.
  virtual void CloseHeldFiles() = 0;
  virtual void ReleaseLock() = 0;
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_RUN_HOLDINGS_H_
