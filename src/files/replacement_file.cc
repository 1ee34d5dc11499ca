#include "files/replacement_file.h"

namespace kestro {

ReplacementFile::ReplacementFile(FileLayer& files, std::string_view temp_name)
    : files_(files), temp_name_(temp_name) {}

bool ReplacementFile::Create() {
  // The removal's own reason, before the creation's EEXIST can replace it.
  if (!files_.RemoveLeftover(temp_name_)) return false;
  files_.CreateTextFile(file_, temp_name_);
  return file_.is_open();
}

void ReplacementFile::TakeFlagsOf(const TextFile& replaced) {
  files_.CopyFileFlags(file_, replaced);
}

std::optional<OwnershipFailure> ReplacementFile::CopyOwnershipOf(
    const TextFile& replaced) {
  return files_.CopyOwnership(file_, replaced);
}

void ReplacementFile::Commit(TextFile& replaced) {
  committed_ = files_.ReplaceFile(file_, replaced);
}

bool ReplacementFile::KeepOthersOut() {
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
