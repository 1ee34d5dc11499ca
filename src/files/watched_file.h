#ifndef KESTRO_FILES_WATCHED_FILE_H_
#define KESTRO_FILES_WATCHED_FILE_H_

#include <sys/types.h>

namespace kestro {

// A file whose holders are looked for: which file it is, and a descriptor
// of it open for reading only, through which the system can say at once
// that nobody writes to it; -1 where there is none.
struct WatchedFile {
  dev_t device = 0;
  ino_t inode = 0;
  int read_descriptor = -1;
};

}  // namespace kestro

#endif  // KESTRO_FILES_WATCHED_FILE_H_
