#ifndef KESTRO_FILES_FILE_FAILURE_H_
#define KESTRO_FILES_FILE_FAILURE_H_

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

struct FileFailure {
  FileFinding finding = FileFinding::kNone;
  // The errno value where the system said something, else 0.
  int error = 0;

  static constexpr FileFailure System(int error) {
    return {FileFinding::kSystemError, error};
  }
  constexpr bool failed() const { return finding != FileFinding::kNone; }
  friend constexpr bool operator==(const FileFailure&,
                                   const FileFailure&) = default;
};

}  // namespace kestro

#endif  // KESTRO_FILES_FILE_FAILURE_H_
