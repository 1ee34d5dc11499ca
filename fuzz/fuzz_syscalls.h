#ifndef KESTRO_FUZZ_FUZZ_SYSCALLS_H_
#define KESTRO_FUZZ_FUZZ_SYSCALLS_H_

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "files/syscalls.h"
#include "support/forwarding_syscalls.h"

namespace kestro::fuzz {

// How the reads of the watched file misbehave.
struct ReadHostility {
  // Each read returns at most this many bytes; 0 leaves reads whole. Short
  // reads move every buffer boundary without needing a large file.
  std::size_t chunk = 0;
  // A read at or past this offset fails with EIO, and a read before it
  // stops there; every read after the first failure fails as well.
  std::optional<off_t> fail_at;
};

// From two setting values: `chunk` as it is, and `fail_word` 0 for no
// failure, else the offset fail_word - 1. An offset at or past the end of
// `content` is dropped, since whether a reader asks again at the end of a
// file is its own affair.
ReadHostility HostilityFrom(std::size_t chunk, std::size_t fail_word,
                            std::string_view content);

// The part of `content` that a reader can get before the failure.
std::string_view ReadablePart(const ReadHostility& hostility,
                              std::string_view content);

// True when a reader of `content` must meet the failure: it lies before the
// end.
bool ReadMustFail(const ReadHostility& hostility, std::string_view content);

// The real system calls, with hostile reads on one watched file.
class FuzzSyscalls final : public test_support::ForwardingSyscalls {
 public:
  FuzzSyscalls(std::string watched_path, ReadHostility hostility)
      : ForwardingSyscalls(real_),
        watched_path_(std::move(watched_path)),
        hostility_(hostility) {}

  bool read_failed() const { return read_failed_; }
  // Reads of the watched file tried after its first failed read.
  int reads_after_failure() const { return reads_after_failure_; }

  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, std::size_t count) override;
  int Close(int fd) override;

 private:
  PosixSyscalls real_;
  std::string watched_path_;
  ReadHostility hostility_;
  int watched_fd_ = -1;
  bool read_failed_ = false;
  int reads_after_failure_ = 0;
};

}  // namespace kestro::fuzz

#endif  // KESTRO_FUZZ_FUZZ_SYSCALLS_H_
