#ifndef KESTRO_RUN_OPTION_WORDS_H_
#define KESTRO_RUN_OPTION_WORDS_H_

#include <optional>
#include <string_view>

#include "run/request.h"

namespace kestro {

// How an option word carries its value.
enum class OptionValue {
  kNone,             // --all
  kAttached,         // --wait=N
  kAttachedOrNone,   // --archive, or --archive=DIR
  kApart,            // -C DIR
  kApartOrAttached,  // --directory DIR, or --directory=DIR
};

struct OptionWord;

// One option word as given: its row in the table, the word itself (for the
// messages), and its value when it has one.
struct OptionUse {
  const OptionWord* option;
  std::string_view word;
  std::optional<std::string_view> value;
};

// What an option word does: it sets its part of the trim, or it ends the
// reading with a request of its own (help, version, or a refusal).
using OptionSetter = std::optional<Request> (*)(const OptionUse& use,
                                                TrimRequest& trim);

// Where an option word is read from: the words that the DOS split makes of
// an argument, or, when it is an argument of its own, that argument as it
// stands, so that its value keeps its blanks.
enum class Blanks { kSplit, kKept };

struct OptionWord {
  std::string_view name;
  OptionValue value;
  Blanks blanks;
  OptionSetter set;
};

bool TakesValueApart(OptionValue value);

// The option that a word of the DOS split names: its name alone, or its
// name, "=" and a value. An option that takes its value apart is none here:
// it is an option only as a process argument of its own.
std::optional<OptionUse> MatchWord(std::string_view word);

// The option that keeps its blanks which a whole process argument names; an
// option that takes its value apart and has none attached waits for the
// next argument.
std::optional<OptionUse> MatchArgument(std::string_view argument);

// The option words of a Unix tool, beside the DOS switches: every word that
// begins with "--", and -h, -n, -v and /?. The DOS rules refuse all of them,
// so no command line that worked before means anything else now.
bool IsOptionWord(std::string_view word);

}  // namespace kestro

#endif  // KESTRO_RUN_OPTION_WORDS_H_
