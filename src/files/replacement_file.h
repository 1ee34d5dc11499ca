#ifndef KESTRO_FILES_REPLACEMENT_FILE_H_
#define KESTRO_FILES_REPLACEMENT_FILE_H_

#include <optional>
#include <string>
#include <string_view>

#include "files/ownership.h"
#include "files/text_file.h"

namespace kestro {

// A new file that is to take an existing file's place in one step. It is
// made new under a temporary name and written through the layer; Commit
// puts it in place with one rename once it is written and synced, so that
// the other name never goes missing and never holds a half-written file.
// Nothing commits by itself, and nothing is removed by itself: a stop
// decides whether the temporary file goes (Discard) or stays for the next
// run's leftover removal. Each step returns what it found, as the layer's
// operations do.
class ReplacementFile {
 public:
  ReplacementFile(FileLayer& files, std::string_view temp_name);

  // Removes what an interrupted run left under the temporary name, then
  // creates the file new and empty, for writing: the removal's failure
  // where it failed, else the creation's.
  FileFailure Create();

  // Gives the file, while it is still empty, the file flags of `replaced`
  // that a new file can take (No-CoW, no-dump, no-atime), where the file
  // system has them.
  FileFailure TakeFlagsOf(const TextFile& replaced);

  TextFile& file() { return file_; }
  bool committed() const { return committed_; }

  // Gives the file the owner, group, extended attributes (the access
  // control list among them) and permission bits of `replaced`, so that it
  // can take that file's place; what it could not give, or nothing. A
  // read-only `replaced` cannot be replaced: the file stays unchanged.
  [[nodiscard]] std::optional<OwnershipFailure> CopyOwnershipOf(
      const TextFile& replaced);
  // Writes and syncs what the buffer holds, then renames the file to
  // `replaced`'s name; both stay open, and the file takes the name. On a
  // failure both names stay as they were.
  FileFailure Commit(TextFile& replaced);
  // Closes the file without writing its buffer and removes the temporary
  // name while it still holds this file. Nothing once committed. A name
  // that could not be removed is no failure of its own: the next run's
  // leftover removal takes it.
  void Discard();
  // Until LetOthersIn, or the file's close, another process's open of the
  // file waits (a write lease), at most the system's lease-break-time: a
  // program that opens the file by its new name and writes at the size it
  // finds then never writes over what this process still adds. False
  // where no lease is granted (a file system without leases, leases turned
  // off, another process that has the file open); nothing is kept out then.
  bool KeepOthersOut();
  void LetOthersIn();

 private:
  FileLayer& files_;
  const std::string temp_name_;
  TextFile file_;
  bool committed_ = false;
  bool others_kept_out_ = false;
};

}  // namespace kestro

#endif  // KESTRO_FILES_REPLACEMENT_FILE_H_
