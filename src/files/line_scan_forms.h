#ifndef KESTRO_FILES_LINE_SCAN_FORMS_H_
#define KESTRO_FILES_LINE_SCAN_FORMS_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "files/line_scan.h"

namespace kestro {

// One way of doing every search of line_scan.h. The searches use the
// widest form the processor runs; the tests hold each form to the same
// tables, so that the plain form, the whole work on a processor without
// vector instructions, is tested on every machine.
struct LineScanForm {
  const char* name;
  const char* (*find_line_end)(const char* begin, const char* end);
  const char* (*find_last_line_end)(const char* begin, const char* end);
  MarkedLine (*find_marked_line)(const char* begin, const char* end,
                                 std::string_view mark, std::size_t max_text);
  CleanLines (*find_clean_lines)(const char* begin, const char* end,
                                 std::size_t max_text);
};

// The plain form first, then each wider one this processor can run.
std::vector<LineScanForm> LineScanForms();

}  // namespace kestro

#endif  // KESTRO_FILES_LINE_SCAN_FORMS_H_
