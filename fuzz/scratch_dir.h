#ifndef KESTRO_FUZZ_SCRATCH_DIR_H_
#define KESTRO_FUZZ_SCRATCH_DIR_H_

#include <string>
#include <string_view>

namespace kestro::fuzz {

// A private directory for the files of one fuzzing process: under
// $KESTRO_FUZZ_SCRATCH when it is set, else on /dev/shm (a memory file
// system, where the file layer's fsync costs nothing), else under /tmp.
// Removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // libFuzzer runs every input in one process, so one directory serves them
  // all; it is made at the first call and goes when the process exits.
  static ScratchDir& ForThisProcess();

  // Absolute paths, so that the fuzzer's own current directory (where it
  // writes crash inputs) stays as it is.
  std::string PathOf(std::string_view name) const;
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  void Remove(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace kestro::fuzz

#endif  // KESTRO_FUZZ_SCRATCH_DIR_H_
