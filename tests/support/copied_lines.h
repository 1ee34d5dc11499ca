#ifndef KESTRO_TESTS_SUPPORT_COPIED_LINES_H_
#define KESTRO_TESTS_SUPPORT_COPIED_LINES_H_

#include <string>

#include "files/line_reader.h"
#include "files/text_file.h"

namespace kestro {

// Lines as copies, for tests that look at one line at a time: the next
// whole line's text into `line`, reading on as needed; false, with `line`
// empty, when no whole line is left or a read failed. A failure goes to
// `failure` where one is given, which is left alone otherwise.
inline bool ReadLine(FileLayer& files, TextFile& file, std::string& line,
                     FileFailure* failure = nullptr) {
  line.clear();
  Line found;
  for (;;) {
    if (files.NextLine(file, found) == LineRead::kLine) {
      line.assign(found.text);
      return true;
    }
    const FileResult<bool> read = files.ReadMore(file);
    if (read.failed() && failure != nullptr) *failure = read.failure;
    if (!read.value) return false;
  }
}

// UnfinishedLine's text into `line`; false, with `line` empty, when there
// is none.
inline bool CopyUnfinishedLine(FileLayer& files, TextFile& file,
                               std::string& line) {
  line.clear();
  Line found;
  if (!files.UnfinishedLine(file, found)) return false;
  line.assign(found.text);
  return true;
}

}  // namespace kestro

#endif  // KESTRO_TESTS_SUPPORT_COPIED_LINES_H_
