#ifndef KESTRO_PLATFORM_LOG_HOLDERS_H_
#define KESTRO_PLATFORM_LOG_HOLDERS_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kestro {

// Which file is looked at: the file layer's value (files/watched_file.h).
struct WatchedFile;

// Another process that has a file open for writing.
struct LogHolder {
  pid_t pid = 0;
  std::string program;  // its name, as the system gives it
};

// How much of the system a look for holders could see. A process that
// could not be looked into may hold the file too.
struct HolderVisibility {
  // False when the list of processes could not be read at all.
  bool process_list_read = true;
  // Other users' processes are left out of the list (hidepid).
  bool others_hidden = false;
  // Listed processes whose open files could not be looked at (another
  // user's, for a run without root).
  std::size_t unseen_processes = 0;

  bool SawEveryProcess() const {
    return process_list_read && !others_hidden && unseen_processes == 0;
  }
};

// What one look found.
struct HolderScan {
  std::vector<LogHolder> holders;
  HolderVisibility visibility;
};

// Finds the processes other than this one that hold a file open for
// writing, as fuser and lsof do.
class LogHolders {
 public:
  virtual ~LogHolders() = default;
  virtual HolderScan Find(const WatchedFile& file) = 0;
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_LOG_HOLDERS_H_
