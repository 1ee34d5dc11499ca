// Every failure of opening and replacing the log, produced in-process by a
// fault at the file layer's system calls, with the message shown, the record
// written, the exit code and what the two files hold afterwards.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "files/syscalls.h"
#include "files/text_file.h"
#include "stops/diagnostics.h"
#include "support/faulty_syscalls.h"
#include "support/file_state.h"
#include "support/run_rig.h"
#include "support/scratch_dir.h"
#include "support/stop_line.h"

namespace kestro {
namespace {

using test_support::Call;
using test_support::ExpectFileState;
using test_support::FaultySyscalls;
using test_support::FileState;
using test_support::MessageCore;
using test_support::RunRig;
using test_support::ScratchDir;

// Parentheses matter: in braces, 79 and '-' would be taken as two characters.
const std::string kRule(79, '-');

// The stop over the owner names the group as the system's group database does, and that name
// differs between systems, so the expected text is looked up. With no entry, 65534 gives "group
// 65534".
std::string GroupName(gid_t gid) {
  const struct group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : "group " + std::to_string(gid);
}

// An old log with many kept lines, so that the new log fills several
// transfer buffers.
std::string OldLog() {
  // Dated before the cutoff of a run on 08/10/91 with /D7, so this session is what the trim drops.
  std::string log = "banner\r\nOLD bps on 07/01/91\r\n" + kRule + "\r\n";
  // Sized by the buffer itself, so that later reads and writes still occur when its size is
  // changed. The number in each line makes a lost, repeated or misplaced block show in the
  // comparison.
  for (int i = 0; log.size() < 3 * kTransferBufferSize; ++i) {
    log += "NEW " + std::to_string(i) + " at 2400 bps on 08/09/91\r\n" + kRule +
           "\r\n";
  }
  return log;
}

// What a completed trim makes of OldLog(): a header with the run's date and a rule, then the old
// bytes from the first kept session to the end. The banner, the old session and its closing rule
// are gone.
std::string NewLog() {
  const std::string old = OldLog();
  const std::size_t first_kept = old.find("NEW 0");
  return "Activity log trimmed by Kestro v3.01 on 08/10/91\r\n" + kRule +
         "\r\n" + old.substr(first_kept);
}

constexpr char kFreshLog[] = "a log started anew\r\n";

struct Row {
  const char* what;
  std::function<void(FaultySyscalls&)> arrange;
  // The full text, as the error window and kestro.err carry it; standard error gets only its core,
  // without the opening "ERROR!" and the closing "Program Halted!".
  std::string message;
  // Why, as the line on standard error gives it after the message.
  std::string reason;
  // What the name ACTIVITY.001 holds after the run, whichever file that is by then: the new log
  // once the rename has happened.
  FileState old_log;
  // What ACTIVITY.$$$ holds after the run. A failure while the new log is filled, synced or given
  // the old one's owner, attributes or mode leaves it absent; a rename that fails leaves it
  // complete; a failed first read leaves it empty, which is not the same as absent.
  FileState temp;
};

class FailureRowsTest : public ::testing::Test {
 protected:
  // Each row gets its own directory and call counts, so none sees what another left. The log is
  // written first, since arrange may change it, and arrange comes before the run, which has to
  // meet the planted faults.
  void Check(const Row& row) {
    SCOPED_TRACE(row.what);
    ScratchDir scratch;
    scratch.Write("ACTIVITY.001", OldLog());
    PosixSyscalls real;
    FaultySyscalls faulty(real);
    row.arrange(faulty);
    RunRig rig(1991, 8, 10, 9, 15);
    EXPECT_EQ(rig.Run(faulty, {"/D7", "/L1"}), 1);
    EXPECT_EQ(rig.screen.events.back(), "ErrorWindow " + row.message);
    EXPECT_EQ(rig.errors.text,
              "kestro: /srv/bbs: " + std::string(MessageCore(row.message)) +
                  ": " + row.reason + "\n");
    // The whole file is compared, so exactly one record is written; it has the message but not the
    // reason. Date and time are those given to the rig.
    EXPECT_EQ(scratch.Read("kestro.err"),
              kRule + "\r\n" + row.message +
                  "\r\nDate : 08/10/91  Time : 09:15  Node :  0\r\n");
    ExpectFileState("ACTIVITY.001", row.old_log);
    ExpectFileState("ACTIVITY.$$$", row.temp);
  }
};

// Calls are counted from the run's start: the directory's lock file opens
// the first descriptor, the log the second, ACTIVITY.$$$ the third. Of the
// name checks, the first three are the lock's (the log's owner, the lock
// file missing, then made); the fourth looks for a leftover ACTIVITY.$$$,
// the fifth checks that ACTIVITY.$$$ is still this run's, the sixth the
// log. The lock file's mode is set first, then the new log's, and so is
// its owner where the log is not root's.
TEST_F(FailureRowsTest, EachFailureLeavesTheFilesAsItsRowSays) {
  const FileState unchanged = FileState::Bytes(OldLog());
  const FileState new_log = FileState::Bytes(NewLog());
  const FileState absent = FileState::Absent();
  const std::vector<Row> rows = {
      {"the directory cannot be locked",
       [](FaultySyscalls& f) { f.FailNth(Call::kFlock, 1, ENOLCK); },
       "ERROR!  Locking this directory.  Program Halted!", "No locks available",
       unchanged, absent},
      {"the log cannot be opened for reading",
       [](FaultySyscalls& f) { f.FailNth(Call::kOpen, 2, EACCES); },
       "ERROR!  Opening ACTIVITY.001.  Program Halted!", "Permission denied",
       unchanged, absent},
      {"ACTIVITY.$$$ cannot be created",
       [](FaultySyscalls& f) { f.FailNth(Call::kOpen, 3, EACCES); },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", "Permission denied",
       unchanged, absent},
      {"reading the first line fails",
       [](FaultySyscalls& f) { f.FailNth(Call::kRead, 1, EIO); },
       "ERROR!  Opening ACTIVITY.$$$.  Program Halted!", "Input/output error",
       unchanged, FileState::Bytes("")},
      {"the disk fills during the pass",
       [](FaultySyscalls& f) { f.FailNth(Call::kWrite, 2, ENOSPC); },
       "ERROR!  Closing ACTIVITY.$$$.  Program Halted!",
       "No space left on device", unchanged, absent},
      // A short write is followed by one for the rest, which tells why.
      {"the disk accepts only part of a write",
       [](FaultySyscalls& f) {
         f.ShortenWrite(2, 100);
         f.FailNth(Call::kWrite, 3, ENOSPC);
       },
       "ERROR!  Closing ACTIVITY.$$$.  Program Halted!",
       "No space left on device", unchanged, absent},
      {"a file size limit cuts a write short",
       [](FaultySyscalls& f) {
         f.ShortenWrite(2, 100);
         f.FailNth(Call::kWrite, 3, EFBIG);
       },
       "ERROR!  Closing ACTIVITY.$$$.  Program Halted!", "File too large",
       unchanged, absent},
      {"a read fails in the middle of the log",
       [](FaultySyscalls& f) { f.FailNth(Call::kRead, 2, EIO); },
       "ERROR!  Closing ACTIVITY.$$$.  Program Halted!", "Input/output error",
       unchanged, absent},
      {"the new log cannot be made durable",
       [](FaultySyscalls& f) { f.FailNth(Call::kFsync, 1, EIO); },
       "ERROR!  Closing ACTIVITY.$$$.  Program Halted!", "Input/output error",
       unchanged, absent},
      {"ACTIVITY.$$$ is removed by someone else",
       [](FaultySyscalls& f) {
         f.Before(Call::kLstat, 5, [] { unlink("ACTIVITY.$$$"); });
       },
       "ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!",
       "removed or replaced by another program", unchanged, absent},
      {"ACTIVITY.$$$ is replaced by a directory",
       [](FaultySyscalls& f) {
         f.Before(Call::kLstat, 5, [] {
           unlink("ACTIVITY.$$$");
           mkdir("ACTIVITY.$$$", 0755);
         });
       },
       "ERROR!  Temporary file ACTIVITY.$$$ not found.  Program Halted!",
       "removed or replaced by another program", unchanged,
       FileState::Directory()},
      {"the log is rotated while it is trimmed",
       [](FaultySyscalls& f) {
         f.Before(Call::kLstat, 6, [] {
           rename("ACTIVITY.001", "ACTIVITY.old");
           ScratchDir::WriteHere("ACTIVITY.001", kFreshLog);
         });
       },
       "ERROR!  ACTIVITY.001 was replaced while trimming.  Program Halted!",
       "its name now holds another file", FileState::Bytes(kFreshLog), new_log},
      // Without the old log's owner, attributes or mode the board could
      // lose its right to write to its log: the log stays as it is.
      {"the new log cannot take the old one's owner",
       [](FaultySyscalls& f) {
         ASSERT_EQ(chown("ACTIVITY.001", 65534, 65534), 0);
         f.FailNth(Call::kFchown, 2, EPERM);
       },
       "ERROR!  Keeping the owner of ACTIVITY.001.  Program Halted!",
       "Operation not permitted: it belongs to nobody (group " +
           GroupName(65534) + "); run Kestro as root or as nobody",
       unchanged, absent},
      {"the new log cannot take the old one's access list",
       [](FaultySyscalls& f) {
         ASSERT_EQ(setxattr("ACTIVITY.001", "user.board", "1", 1, 0), 0);
         f.FailNth(Call::kFsetxattr, 1, ENOTSUP);
       },
       "ERROR!  Keeping the attributes of ACTIVITY.001.  Program Halted!",
       "attribute user.board: Operation not supported", unchanged, absent},
      {"the new log cannot take the old one's mode",
       [](FaultySyscalls& f) {
         ASSERT_EQ(chmod("ACTIVITY.001", 0640), 0);
         f.FailNth(Call::kFchmod, 2, EPERM);
       },
       "ERROR!  Keeping the permissions of ACTIVITY.001.  Program Halted!",
       "mode 0640: Operation not permitted", unchanged, absent},
      {"renaming fails",
       [](FaultySyscalls& f) { f.FailNth(Call::kRename, 1, EIO); },
       "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!",
       "Input/output error", unchanged, new_log},
      {"the directory cannot be synced after the rename",
       [](FaultySyscalls& f) {
         f.FailNth(Call::kSyncCurrentDirectory, 1, EIO);
       },
       "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!",
       "Input/output error", new_log, absent},
      {"the log is read-only: trimmed, then not replaced",
       [](FaultySyscalls&) { chmod("ACTIVITY.001", 0444); },
       "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!",
       "read-only log", unchanged, new_log},
      // The same code as the read-only check's, from the system itself.
      {"the directory refuses the rename",
       [](FaultySyscalls& f) { f.FailNth(Call::kRename, 1, EACCES); },
       "ERROR!  Renaming ACTIVITY.$$$ to ACTIVITY.001.  Program Halted!",
       "Permission denied", unchanged, new_log},
      {"a file size limit is reached",
       [](FaultySyscalls& f) { f.FailNth(Call::kWrite, 1, EFBIG); },
       "ERROR!  Closing ACTIVITY.$$$.  Program Halted!", "File too large",
       unchanged, absent},
      {"the log is missing", [](FaultySyscalls&) { unlink("ACTIVITY.001"); },
       "ERROR! ACTIVITY.001 not found.  Program Halted!",
       "No such file or directory", absent, absent},
      {"the log is a directory",
       [](FaultySyscalls&) {
         unlink("ACTIVITY.001");
         mkdir("ACTIVITY.001", 0755);
       },
       "ERROR! ACTIVITY.001 not found.  Program Halted!", "Is a directory",
       FileState::Directory(), absent},
      {"the log is a FIFO",
       [](FaultySyscalls&) {
         unlink("ACTIVITY.001");
         mkfifo("ACTIVITY.001", 0644);
       },
       "ERROR! ACTIVITY.001 not found.  Program Halted!", "not a regular file",
       FileState::Fifo(), absent},
      {"the log is a symbolic link",
       [](FaultySyscalls&) {
         rename("ACTIVITY.001", "elsewhere");
         ASSERT_EQ(symlink("elsewhere", "ACTIVITY.001"), 0);
       },
       "ERROR!  ACTIVITY.001 is a symbolic link.  Program Halted!",
       "links are never followed", FileState::SymbolicLink(), absent},
      {"closing the old log fails",
       [](FaultySyscalls& f) { f.FailNth(Call::kClose, 2, EIO); },
       "ERROR!  Closing ACTIVITY.001.  Program Halted!", "Input/output error",
       new_log, absent},
  };
  for (const Row& row : rows) Check(row);
}

}  // namespace
}  // namespace kestro
