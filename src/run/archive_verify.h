#ifndef KESTRO_RUN_ARCHIVE_VERIFY_H_
#define KESTRO_RUN_ARCHIVE_VERIFY_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/syscalls.h"
#include "stops/diagnostics.h"
#include "trim/archive_check.h"

namespace kestro {

// What --verify works with: it reads, and writes only its lines.
struct VerifyContext {
  Syscalls& syscalls;
  Console& out;                    // one line an archive file
  const Diagnostics& diagnostics;  // one line a fault, on standard error
};

// Reads every archive file of each of `logs` in `archive_directory`
// through, oldest month first, as CheckArchiveFile checks it, and prints
// one line a file; a log without any gets a line that says so. A fault,
// and a log or directory that cannot be read, is also said on standard
// error. Takes no lock and changes nothing. True when every file is whole.
bool VerifyArchives(const VerifyContext& context,
                    const std::vector<std::string>& logs,
                    const std::string& archive_directory);

// "ACTIVITY.001-2026-12.gz: 3 runs, 12 members, 4567890 bytes, 456789
// compressed, sessions 11/02/26 to 12/02/26: ok", or what is wrong in
// place of "ok". The name shows its control bytes escaped.
std::string VerifyLine(std::string_view path, const ArchiveFileCheck& check);

}  // namespace kestro

#endif  // KESTRO_RUN_ARCHIVE_VERIFY_H_
