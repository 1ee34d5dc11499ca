/*
 * Separates the directory option from the other arguments, which keep their order, and returns at
 * the first error with what was gathered so far.
 */
#include "run/directory_option.h"

#include <string_view>

namespace kestro {
namespace {

constexpr std::string_view kLongPrefix = "--directory=";

UsageError MissingDirectory(std::string_view option) {
  std::string message(option);
  message += " needs the name of a directory!";
  return UsageError{message};
}

}  // namespace

DirectoryOption TakeDirectoryOption(const std::vector<std::string>& arguments) {
  DirectoryOption taken;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::optional<std::string> directory;
    if (argument == "-C" || argument == "--directory") {
      if (i + 1 == arguments.size()) {
        taken.error = MissingDirectory(argument);
        return taken;
      }
      // The next argument is taken whatever it looks like, so "-C /D30" names a directory "/D30".
      directory = arguments[++i];
    } else if (std::string_view(argument).starts_with(kLongPrefix)) {
      directory = argument.substr(kLongPrefix.size());
    } else {
      taken.other_arguments.push_back(argument);
      continue;
    }
    if (directory->empty()) {
      // Here argument still refers to the option, not to the value after it; "--directory=" is
      // named without its equals sign.
      taken.error = MissingDirectory(argument == "-C" ? "-C" : "--directory");
      return taken;
    }
    if (taken.directory) {
      taken.error = UsageError{"Only one directory can be given!"};
      return taken;
    }
    taken.directory = std::move(directory);
  }
  return taken;
}

}  // namespace kestro
