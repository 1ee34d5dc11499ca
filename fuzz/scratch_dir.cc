/*
 * Makes a uniquely named directory, writes and reads whole files in it by name, and deletes the
 * tree on destruction. Failing to create it, write or read goes to KESTRO_FUZZ_CHECK, while failed
 * removals are ignored.
 */
#include "fuzz/scratch_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_check.h"

namespace kestro::fuzz {
namespace {

std::string ScratchBase() {
  const char* chosen = getenv("KESTRO_FUZZ_SCRATCH");
  // A variable set to nothing counts as unset.
  if (chosen != nullptr && *chosen != '\0') return chosen;
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "/tmp";
}

}  // namespace

ScratchDir::ScratchDir() {
  const std::string base = ScratchBase();
  std::filesystem::create_directories(base);
  std::string pattern = base + "/kestro-fuzz-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern holds the real name only after this call.
  KESTRO_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr,
                    "cannot make a scratch directory under " + base);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScratchDir& ScratchDir::ForThisProcess() {
  static ScratchDir directory;
  return directory;
}

std::string ScratchDir::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write error that shows only then still reaches the check
  // below.
  out.close();
  KESTRO_FUZZ_CHECK(out.good(), "cannot write " + PathOf(name));
}

std::string ScratchDir::Read(std::string_view name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  KESTRO_FUZZ_CHECK(in.good(), "cannot read " + PathOf(name));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ScratchDir::Remove(std::string_view name) const {
  std::remove(PathOf(name).c_str());
}

}  // namespace kestro::fuzz
