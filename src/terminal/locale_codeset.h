#ifndef KESTRO_TERMINAL_LOCALE_CODESET_H_
#define KESTRO_TERMINAL_LOCALE_CODESET_H_

#include <optional>
#include <string>

namespace kestro {

// The character set of the user's locale for characters (the one that
// LC_ALL, LC_CTYPE or LANG names, looked up as setlocale(LC_CTYPE, "")
// would), or nothing when that locale is not installed. The program's own
// locale stays "C", so that no byte of a log is read differently.
std::optional<std::string> LocaleCodeset();

}  // namespace kestro

#endif  // KESTRO_TERMINAL_LOCALE_CODESET_H_
