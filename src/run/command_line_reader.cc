/*
 * Builds one request from the process arguments, sorting them into options that can take their
 * value apart, other option words and DOS switches. ReadArgument is called for each argument in
 * order and Finish once after the last, since an option may still be waiting for its value and
 * Finish moves the results out. Options fill the shared trim request through their own set
 * function; refusals are kept aside, and Finish weighs them before it looks at how the options fit
 * together.
 */
#include "run/command_line_reader.h"

#include <utility>

namespace kestro {
namespace {

UsageError NotBoth(std::string_view one, std::string_view other) {
  return UsageError{"Use either " + std::string(one) + " or " +
                    std::string(other) + ", not both!"};
}

// Options that mean nothing beside the others given.
std::optional<UsageError> RefusedTogether(const TrimRequest& trim) {
  if (trim.keep_months && !trim.archive_directory) {
    return UsageError{
        "--keep-months needs --archive, ie: --archive "
        "--keep-months=12."};
  }
  if (!trim.verify) return std::nullopt;
  // A verify changes nothing and waits for nothing.
  if (trim.dry_run) return NotBoth("--verify", "--dry-run");
  if (trim.wait_seconds) return NotBoth("--verify", "--wait");
  if (trim.quiet_days) return NotBoth("--verify", "--quiet-days");
  if (trim.keep_months) return NotBoth("--verify", "--keep-months");
  return std::nullopt;
}

}  // namespace

void CommandLineReader::ReadArgument(const std::string& argument) {
  if (apart_refusal_) return;
  if (waiting_ != nullptr) {
    // Cleared before use, so that exactly one argument is taken as the value, whatever it looks
    // like: a "--" or "/" in front does not make it an option here.
    const OptionWord* option = std::exchange(waiting_, nullptr);
    TakeApart({option, option->name, argument});
    return;
  }
  const std::optional<OptionUse> use = MatchArgument(argument);
  if (!use) {
    for (const std::string& word : SplitWords({argument})) ReadWord(word);
  } else if (!TakesValueApart(use->option->value)) {
    // Kept whole, but a word like any other.
    ReadWord(argument);
  } else if (use->value) {
    TakeApart(*use);
  } else {
    waiting_ = use->option;
  }
}

void CommandLineReader::ReadWord(std::string_view word) {
  read_any_ = true;
  // Taken out at every word, so that the hint below can only concern the word directly behind a
  // bare option.
  const OptionWord* bare_before = std::exchange(bare_before_, nullptr);
  if (const std::optional<OptionUse> use = MatchWord(word)) {
    TakeWordOption(*use);
  } else if (word.starts_with("--")) {
    Decide(InvalidParameter(word));
  } else if (bare_before != nullptr && !word.starts_with('-') &&
             !word.starts_with('/')) {
    Decide(UsageError{"Use " + std::string(bare_before->name) + "=DIR"});
  } else {
    switches_.Read(word);
  }
}

Request CommandLineReader::Finish() {
  if (waiting_ != nullptr) {
    // The arguments ended before the value came; the option's own set function gets no value and
    // decides what that means.
    TakeApart({waiting_, waiting_->name, std::nullopt});
    waiting_ = nullptr;
  }
  if (apart_refusal_) return *std::move(apart_refusal_);
  if (decided_) return *std::move(decided_);
  if (trim_.restore && trim_.quiet_days) {
    return UsageError{"Use either --restore or --quiet-days, not both!"};
  }
  if (trim_.verify && trim_.restore) return NotBoth("--verify", "--restore");
  const LogChoice logs =
      trim_.every_log ? LogChoice::kEveryLog : LogChoice::kNamedLog;
  CommandLineCheck check =
      trim_.verify    ? switches_.CheckLogsOnly(logs, "--verify")
      : trim_.restore ? switches_.CheckLogsOnly(logs, "--restore")
                      : switches_.Check(logs);
  // Words matched as options never reach switches_, so its check can come back with an empty
  // message although words were read.
  if (auto* error = std::get_if<UsageError>(&check)) {
    // Option words alone leave both parameters missing.
    if (error->message.empty() && read_any_) return BothParameters();
    return std::move(*error);
  }
  // Asked only after the switches have passed, so a wrong or missing /D# or /L# is reported first.
  if (auto refused = RefusedTogether(trim_)) return *std::move(refused);
  trim_.command_line = std::get<CommandLine>(std::move(check));
  return std::move(trim_);
}

void CommandLineReader::TakeApart(const OptionUse& use) {
  read_any_ = true;
  if (std::optional<Request> refusal = use.option->set(use, trim_)) {
    apart_refusal_ = std::move(refusal);
  }
}

void CommandLineReader::TakeWordOption(const OptionUse& use) {
  if (use.option->value == OptionValue::kAttachedOrNone && !use.value) {
    bare_before_ = use.option;
  }
  if (std::optional<Request> outcome = use.option->set(use, trim_)) {
    Decide(std::move(*outcome));
  }
}

void CommandLineReader::Decide(Request outcome) {
  // The first outcome stands, though the words after it are still read.
  if (!decided_) decided_ = std::move(outcome);
}

Request ReadArguments(const std::vector<std::string>& arguments) {
  CommandLineReader reader;
  for (const std::string& argument : arguments) reader.ReadArgument(argument);
  return reader.Finish();
}

}  // namespace kestro
