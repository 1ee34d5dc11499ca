#ifndef KESTRO_RUN_COMMAND_LINE_H_
#define KESTRO_RUN_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestro {

inline constexpr std::size_t kMaxWordLength = 255;
inline constexpr int kMaxTrimDays = 32767;
inline constexpr int kFirstLogNumber = 1;
inline constexpr int kLastLogNumber = 250;

// The two options of an accepted command line.
struct CommandLine {
  int trim_days = 0;
  std::string log_file_name;
};

// Why a command line was refused; an empty message shows the usage screen
// without an error line.
struct UsageError {
  std::string message;
};

using CommandLineCheck = std::variant<CommandLine, UsageError>;

// The process arguments joined with one blank and split again at every byte
// of code 32 or below, as a DOS command tail was; each word cut to 255.
std::vector<std::string> SplitWords(const std::vector<std::string>& arguments);

// A number text: an optional sign, then decimal digits or "$" and hex digits,
// with 32-bit two's-complement limits.
std::optional<std::int32_t> ParseNumberText(std::string_view text);

// The refusals that several rules share: "Invalid parameter [word]" (cut to
// 255 characters) and "Both parameters must be specified!".
UsageError InvalidParameter(std::string_view word);
UsageError BothParameters();

// Which logs a run trims: the one that /L# names, or every log of the
// directory (--all), when /L# must not be given.
enum class LogChoice { kNamedLog, kEveryLog };

// The /D# and /L# switches among the words of a command line, read as they
// come. A word that is no switch is passed by; the first word in error
// decides the message, and no later word is looked at.
class DosSwitches {
 public:
  void Read(std::string_view word);

  // The accepted switches, or why they are refused: with no word read at
  // all, a refusal without a message. For every log, /D# alone is a whole
  // command line.
  CommandLineCheck Check(LogChoice logs) const;
  // The same for a command that names logs but keeps no days, such as
  // `option` (--verify): /L# or --all, and no /D#.
  CommandLineCheck CheckLogsOnly(LogChoice logs, std::string_view option) const;

 private:
  // Takes the value of a switch; a word that cannot be used is the refusal
  // returned.
  std::optional<UsageError> Take(std::string_view word);

  bool read_any_ = false;
  std::optional<UsageError> refusal_;
  std::optional<int> trim_days_;
  std::optional<std::string> log_file_name_;
};

// "ACTIVITY." and the log number in three digits.
std::string LogFileNameFor(int log_number);

}  // namespace kestro

#endif  // KESTRO_RUN_COMMAND_LINE_H_
