/*
 * Asks a temporary locale object for the name of its character set, leaving the process locale
 * alone.
 */
#include "terminal/locale_codeset.h"

#include <langinfo.h>
#include <locale.h>

namespace kestro {

std::optional<std::string> LocaleCodeset() {
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return std::nullopt;
  const char* codeset = nl_langinfo_l(CODESET, user);
  std::optional<std::string> result;
  // Copied before freelocale, which may invalidate the string.
  if (codeset != nullptr && *codeset != '\0') result = std::string(codeset);
  freelocale(user);
  return result;
}

}  // namespace kestro
