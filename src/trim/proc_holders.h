#ifndef KESTRO_TRIM_PROC_HOLDERS_H_
#define KESTRO_TRIM_PROC_HOLDERS_H_

#include <string>

#include "files/watched_file.h"
#include "platform/log_holders.h"

namespace kestro {

// The holders as the process file system shows them: a process other than
// this one with an entry in /proc/PID/fd that leads to the file, opened
// for writing as /proc/PID/fdinfo gives its flags, named by
// /proc/PID/comm. Where the system grants a read lease on the file, nobody
// else has it open for writing, and the processes need not be looked at:
// on a quiet board that is two calls instead of thousands.
class ProcHolders final : public LogHolders {
 public:
  // `proc`: where the process file system is mounted.
  explicit ProcHolders(std::string proc = "/proc");

  HolderScan Find(const WatchedFile& file) override;

 private:
  std::string proc_;
};

}  // namespace kestro

#endif  // KESTRO_TRIM_PROC_HOLDERS_H_
