#ifndef KESTRO_FILES_FILE_FAILURE_H_
#define KESTRO_FILES_FILE_FAILURE_H_

#include <cerrno>

namespace kestro {

// What an operation on a file found wrong: the file layer's own refusals
// are findings of their own, so that their reason is never read from an
// errno value the system did not give.
enum class FileFinding {
  kNone,
  // The system refused; its errno says why.
  kSystemError,
  // The handle is not open for what was asked of it.
  kNotOpen,
  // The name holds a directory, FIFO, socket or device.
  kNotRegular,
  // The file lacks its owner-write bit.
  kReadOnly,
  // The file has more than one name: writing it would change it elsewhere.
  kSecondName,
  // The name is a symbolic link, which is never followed.
  kSymbolicLink,
  // A write took nothing and the system gave no reason.
  kNothingWritten,
  // What an interrupted run left is not plainly a file of its own.
  kLeftoverInTheWay,
};

// What an operation on a file returns when it gives nothing else: none
// when it did what was asked. Never dropped unread, so that a failure is
// looked at where it happens.
struct [[nodiscard]] FileFailure {
  FileFinding finding = FileFinding::kNone;
  // The errno value where the system said something, else 0.
  int error = 0;

  static constexpr FileFailure System(int error) {
    return {FileFinding::kSystemError, error};
  }
  // What the system said of the call that just failed; EIO where it gave
  // no reason.
  static FileFailure FromErrno() { return System(errno != 0 ? errno : EIO); }
  constexpr bool failed() const { return finding != FileFinding::kNone; }
  friend constexpr bool operator==(const FileFailure&,
                                   const FileFailure&) = default;
};

// What an operation on a file that gives a value returns: the value, which
// counts only when `failure` is none.
template <typename Value>
struct [[nodiscard]] FileResult {
  Value value{};
  FileFailure failure;

  bool failed() const { return failure.failed(); }
};

}  // namespace kestro

#endif  // KESTRO_FILES_FILE_FAILURE_H_
