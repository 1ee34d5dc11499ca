/*
 * Takes a temporary file from creation to either a rename over the old file or its removal, with
 * the file layer doing the work of each step. Two flags carry state between calls: committed_
 * makes Discard leave the file alone, and others_kept_out_ remembers a lease that is still to be
 * ended.
 */
#include "files/replacement_file.h"

namespace kestro {

ReplacementFile::ReplacementFile(FileLayer& files, std::string_view temp_name)
    : files_(files), temp_name_(temp_name) {}

FileFailure ReplacementFile::Create() {
  // The removal's own reason, before the creation's EEXIST can replace it.
  if (const FileFailure failure = files_.RemoveLeftover(temp_name_);
      failure.failed()) {
    return failure;
  }
  return files_.CreateTextFile(file_, temp_name_);
}

FileFailure ReplacementFile::TakeFlagsOf(const TextFile& replaced) {
  return files_.CopyFileFlags(file_, replaced);
}

std::optional<OwnershipFailure> ReplacementFile::CopyOwnershipOf(
    const TextFile& replaced) {
  return files_.CopyOwnership(file_, replaced);
}

FileFailure ReplacementFile::Commit(TextFile& replaced) {
  const FileFailure failure = files_.ReplaceFile(file_, replaced);
  committed_ = !failure.failed();
  return failure;
}

bool ReplacementFile::KeepOthersOut() {
  // A refused lease leaves the flag false, so the next call asks again.
  if (!others_kept_out_) others_kept_out_ = files_.TakeWriteLease(file_);
  return others_kept_out_;
}

void ReplacementFile::LetOthersIn() {
  if (others_kept_out_) files_.EndLease(file_);
  others_kept_out_ = false;
}

void ReplacementFile::Discard() {
  if (!committed_) files_.DiscardTextFile(file_);
}

}  // namespace kestro
