#ifndef KESTRO_TRIM_STOP_MESSAGES_H_
#define KESTRO_TRIM_STOP_MESSAGES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kestro {

// Every way a run can stop with an error.
enum class StopStep {
  kAnotherRun,
  kLocking,
  kLogNotFound,
  kLogIsALink,
  kOpeningLog,
  kOpeningTemp,
  kReadingLog,
  kClosingTemp,
  kCutShort,
  kHeldOpen,
  kKeepingOwner,
  kKeepingAttributes,
  kKeepingPermissions,
  kTempNotFound,
  kLogReplaced,
  kRenaming,
  kClosingLog,
  kOpeningArchive,
  kWritingArchive,
  kArchiveNotOwn,
  kLogHasAnotherName,
  kRestoringArchive,
  kCuttingArchive,
  kRemovingOldArchives,
  kOutOfMemory,
  kInitializingWindows,
  kErrorLog,
};

// A stop's fixed text in its two forms: the DOS message that the window
// and the error record show ("ERROR!  Renaming ACTIVITY.$$$ to
// ACTIVITY.001.  Program Halted!"), and its core, which the line on
// standard error gives ("Renaming ACTIVITY.$$$ to ACTIVITY.001").
class StopText {
 public:
  // `log_name` is the log's name, for the stops that name it.
  explicit StopText(StopStep stop, std::string_view log_name = {});

  const std::string& message() const { return message_; }
  std::string_view core() const {
    return std::string_view(message_).substr(core_begin_, core_size_);
  }

 private:
  std::string message_;
  std::size_t core_begin_ = 0;
  std::size_t core_size_ = 0;
};

// The three pieces of a stop that names no log, for a caller that must not
// build a string: the message is `lead`, `core` and `ending` together.
struct FixedStopText {
  std::string_view lead;
  std::string_view core;
  std::string_view ending;
};
FixedStopText FixedStopTextOf(StopStep stop);

}  // namespace kestro

#endif  // KESTRO_TRIM_STOP_MESSAGES_H_
