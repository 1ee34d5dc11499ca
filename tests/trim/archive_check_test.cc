/*
 * Checks how CheckArchiveFile reads through one gzip archive of a log and what it reports. The
 * fixture builds a log and its archive in a scratch directory and opens the log and the directory.
 * Each test then runs the check through a Syscalls object, either the real one or one that fails a
 * chosen call. An empty fault text means that the whole file was read.
 */
#include "trim/archive_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/syscalls.h"
#include "support/faulty_syscalls.h"
#include "support/gunzip.h"
#include "support/scratch_dir.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::FaultySyscalls;
using test_support::GzipMember;
using test_support::ScratchDir;

constexpr char kArchive[] = "ACTIVITY.001-2027-01.gz";

// An archive of two members from before runs were recorded, beside its
// log, both the test's own with the same mode.
class ArchiveCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Write("ACTIVITY.001", "the log\r\n");
    scratch_.Write(kArchive, GzipMember(std::string(70000, 'a')) +
                                 GzipMember("the second member\r\n"));
    // Set outright, because the mode a new file gets depends on the umask.
    ASSERT_EQ(chmod("ACTIVITY.001", 0640), 0);
    ASSERT_EQ(chmod(kArchive, 0640), 0);
    log_.name = "ACTIVITY.001";
    log_.board = scratch_.path().string();
    log_.descriptor = open("ACTIVITY.001", O_RDONLY);
    ASSERT_GE(log_.descriptor, 0);
    // Taken from the open descriptor, so the status and the descriptor describe the same file.
    ASSERT_EQ(fstat(log_.descriptor, &log_.status), 0);
    directory_ = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory_, 0);
  }
  void TearDown() override {
    close(log_.descriptor);
    close(directory_);
  }

  ArchiveFileCheck Check(Syscalls& syscalls) {
    // A new chain for each call, so no check starts from what an earlier one left in it.
    SessionChain chain;
    return CheckArchiveFile(syscalls, directory_, kArchive, log_, chain);
  }

  ScratchDir scratch_;
  ArchivedLog log_;
  int directory_ = -1;
  PosixSyscalls posix_;
};

TEST_F(ArchiveCheckTest, AnOldArchiveIsOneRunOfUnknownShape) {
  const ArchiveFileCheck check = Check(posix_);
  EXPECT_EQ(check.fault, "");
  EXPECT_EQ(check.runs, 1u);
  EXPECT_EQ(check.members, 2u);
  // The sizes are those of the inflated text: 70000 letters and the 17 characters of the second
  // member with its CR and LF.
  EXPECT_EQ(check.bytes, 70000u + 19u);
  EXPECT_EQ(check.first_date, 0u);
}

// A read that fails while the file is read through is a fault that names
// the system's reason, never a whole file.
TEST_F(ArchiveCheckTest, WhatCannotBeReadIsAFault) {
  const struct {
    Call call;
    int nth;
    int error;
    const char* said;
  } cases[] = {
      {Call::kPread, 1, EIO, "Input/output error"},
      {Call::kPread, 2, EIO, "Input/output error"},
      {Call::kFstat, 1, EIO, "Input/output error"},
  };
  for (const auto& c : cases) {
    // Wrapped anew for each case, so a fault set for one case cannot reach the next.
    FaultySyscalls faulty(posix_);
    faulty.FailNth(c.call, c.nth, c.error);
    const ArchiveFileCheck check = Check(faulty);
    // Searched for rather than compared, since the fault may say more than the system's reason.
    EXPECT_NE(check.fault.find(c.said), std::string::npos)
        << static_cast<int>(c.call) << " " << c.nth << ": " << check.fault;
  }
}

}  // namespace
}  // namespace kestro
