#ifndef KESTRO_RUN_DIRECTORY_OPTION_H_
#define KESTRO_RUN_DIRECTORY_OPTION_H_

#include <optional>
#include <string>
#include <vector>

#include "run/command_line.h"

namespace kestro {

// The process arguments with the directory to run in taken out of them.
struct DirectoryOption {
  std::vector<std::string> other_arguments;
  std::optional<std::string> directory;
  std::optional<UsageError> error;
};

// Takes "-C DIR", "--directory DIR" and "--directory=DIR" from the process
// arguments as they are given, before they are split into words, so that
// DIR keeps its blanks. A missing or empty DIR, or a second directory, is
// a usage error.
DirectoryOption TakeDirectoryOption(const std::vector<std::string>& arguments);

}  // namespace kestro

#endif  // KESTRO_RUN_DIRECTORY_OPTION_H_
