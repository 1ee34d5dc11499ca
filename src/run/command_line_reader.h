#ifndef KESTRO_RUN_COMMAND_LINE_READER_H_
#define KESTRO_RUN_COMMAND_LINE_READER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/command_line.h"
#include "run/option_words.h"
#include "run/request.h"

namespace kestro {

// Reads a command line in one pass, argument by argument, each word against
// the table of option words and else by the DOS rules. What decides, first
// to last: a refused directory, wherever it stands; then the first of
// --help, --version and a refused option word; then the DOS switches.
class CommandLineReader {
 public:
  // One process argument. An option that keeps its blanks is taken as the
  // argument stands, and one that takes its value apart takes the next
  // argument whole; any other argument is split into DOS words.
  void ReadArgument(const std::string& argument);

  // One word, as the DOS split makes it.
  void ReadWord(std::string_view word);

  // What the command line asks for, once every argument is read.
  Request Finish();

 private:
  void TakeApart(const OptionUse& use);
  void TakeWordOption(const OptionUse& use);
  void Decide(Request outcome);

  TrimRequest trim_;
  DosSwitches switches_;
  bool read_any_ = false;
  // An option that waits for its value in the next argument.
  const OptionWord* waiting_ = nullptr;
  // An option that may take a value, given bare by the word before: a word
  // right behind it that is no switch would be its value given apart, which
  // it does not take.
  const OptionWord* bare_before_ = nullptr;
  // An option that takes its value apart is read from the arguments as they
  // stand, so its refusal decides over the words'.
  std::optional<Request> apart_refusal_;
  std::optional<Request> decided_;
};

// The request of the process arguments.
Request ReadArguments(const std::vector<std::string>& arguments);

}  // namespace kestro

#endif  // KESTRO_RUN_COMMAND_LINE_READER_H_
