// A disk that reads slowly and evenly, for the pty tests: a FUSE file
// system whose one file, "disk.img", is an image file read at most so many
// bytes a second, in pieces of at most 64 KiB, each waiting its turn. A loop
// device on that file is a block device as slow as a network share or an
// SD card, smooth to a few milliseconds (a cgroup's read limit lets reads
// through in bursts a tenth of a second apart).
//
//   slow_disk IMAGE MOUNTPOINT BYTES_PER_SECOND
//
// Runs in the foreground until unmounted or sent SIGTERM.
#define FUSE_USE_VERSION 34
#include <errno.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr fuse_ino_t kImage = 2;
constexpr unsigned kLargestRead = 64 * 1024;
constexpr char kImageName[] = "disk.img";

int image_fd = -1;
double bytes_per_second = 0;
std::chrono::steady_clock::time_point next_free;

bool StatusOf(fuse_ino_t ino, struct stat& status) {
  std::memset(&status, 0, sizeof status);
  if (ino == FUSE_ROOT_ID) {
    status.st_ino = ino;
    status.st_mode = S_IFDIR | 0755;
    status.st_nlink = 2;
    return true;
  }
  if (ino != kImage || fstat(image_fd, &status) != 0) return false;
  status.st_ino = ino;
  return true;
}

void Init(void*, fuse_conn_info* connection) {
  connection->max_read = kLargestRead;
}

void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  fuse_entry_param entry{};
  if (parent != FUSE_ROOT_ID || std::strcmp(name, kImageName) != 0 ||
      !StatusOf(kImage, entry.attr)) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  entry.ino = kImage;
  fuse_reply_entry(request, &entry);
}

void GetAttr(fuse_req_t request, fuse_ino_t ino, fuse_file_info*) {
  struct stat status;
  if (!StatusOf(ino, status)) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  fuse_reply_attr(request, &status, 0);
}

void Open(fuse_req_t request, fuse_ino_t ino, fuse_file_info* file) {
  if (ino != kImage) {
    fuse_reply_err(request, EISDIR);
    return;
  }
  // Every read comes here: nothing of the image stays in the page cache.
  file->direct_io = 1;
  fuse_reply_open(request, file);
}

// Each read waits until the reads before it have had their time.
void Read(fuse_req_t request, fuse_ino_t, size_t size, off_t offset,
          fuse_file_info*) {
  std::vector<char> buffer(size);
  const ssize_t got = pread(image_fd, buffer.data(), size, offset);
  if (got < 0) {
    fuse_reply_err(request, errno);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (next_free < now) next_free = now;
  next_free += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(got) /
                                    bytes_per_second));
  std::this_thread::sleep_until(next_free);
  fuse_reply_buf(request, buffer.data(), static_cast<size_t>(got));
}

void Write(fuse_req_t request, fuse_ino_t, const char* bytes, size_t size,
           off_t offset, fuse_file_info*) {
  const ssize_t put = pwrite(image_fd, bytes, size, offset);
  if (put < 0) {
    fuse_reply_err(request, errno);
    return;
  }
  fuse_reply_write(request, static_cast<size_t>(put));
}

void Done(fuse_req_t request, fuse_ino_t, fuse_file_info*) {
  fuse_reply_err(request, 0);
}

void Sync(fuse_req_t request, fuse_ino_t, int, fuse_file_info*) {
  fuse_reply_err(request, fdatasync(image_fd) == 0 ? 0 : errno);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: slow_disk IMAGE MOUNTPOINT BYTES_PER_SECOND\n");
    return 2;
  }
  image_fd = open(argv[1], O_RDWR | O_CLOEXEC);
  bytes_per_second = std::strtod(argv[3], nullptr);
  if (image_fd < 0 || bytes_per_second <= 0) {
    std::perror(argv[1]);
    return 1;
  }
  fuse_lowlevel_ops operations{};
  operations.init = Init;
  operations.lookup = Lookup;
  operations.getattr = GetAttr;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  operations.flush = Done;
  operations.release = Done;
  operations.fsync = Sync;
  // Pieces of 64 KiB at most, so that the waits are short and even.
  char program[] = "slow_disk";
  char option[] = "-o";
  char options[] = "max_read=65536,allow_other";
  char* arguments[] = {program, option, options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, arguments);
  fuse_session* session =
      fuse_session_new(&args, &operations, sizeof operations, nullptr);
  if (session == nullptr) return 1;
  if (fuse_set_signal_handlers(session) != 0 ||
      fuse_session_mount(session, argv[2]) != 0) {
    fuse_session_destroy(session);
    return 1;
  }
  // One request at a time: the reads queue behind each other as on a disk.
  const int ended = fuse_session_loop(session);
  fuse_session_unmount(session);
  fuse_remove_signal_handlers(session);
  fuse_session_destroy(session);
  return ended == 0 ? 0 : 1;
}
