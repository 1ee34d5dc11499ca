#ifndef KESTRO_FILES_VISIBLE_TEXT_H_
#define KESTRO_FILES_VISIBLE_TEXT_H_

#include <string>
#include <string_view>

namespace kestro {

// Text that came from outside the program (a process name, a file or
// directory name, bytes of a log) made safe to write to a terminal, a mail
// or a file that a terminal will show, as `ls -b` and systemd show names:
// every control character (codes below 32, 127, and the C1 controls
// U+0080 to U+009F) becomes an octal escape ("\033"), and every byte that
// is not part of valid UTF-8 a hexadecimal one ("\x9b"); everything else
// stays as it is. The result is printable UTF-8 that no second call
// changes, so text that passes two such gates is escaped once.
std::string VisibleText(std::string_view text);

}  // namespace kestro

#endif  // KESTRO_FILES_VISIBLE_TEXT_H_
