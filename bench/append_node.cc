// kestro_append_node: a board node as Kestro meets it in a live directory.
// It appends numbered lines to a log, each with its own open, write and
// close, one every --every-us microseconds, until it gets SIGTERM or SIGINT;
// then it prints how many lines it appended. --how says how it writes:
// "append" (O_APPEND, the default), "at-size" (opened for reading and
// writing by name, written at the size it takes, as DOSBox does) or
// "over-mark" (the same, over a trailing end-of-file mark, with a new mark
// behind the line, as a DOS program does). With --check it reads a log
// and tells whether it holds every one of those lines exactly once and in
// order, and no end-of-file mark but at its very end (exit 0), or not
// (exit 1, with the first line missing, out of order or written twice).
//   kestro_append_node [--every-us N] [--node N] [--how HOW] LOG
//   kestro_append_node --check COUNT [--node N] LOG

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace kestro::bench {
namespace {

volatile sig_atomic_t stop_requested = 0;
void RequestStop(int) { stop_requested = 1; }

std::string NodeLine(long node, long number) {
  return "     NODE " + std::to_string(node) + " appended line " +
         std::to_string(number) + "\r\n";
}

enum class How { kAppend, kAtSize, kOverMark };

constexpr char kMark = '\x1a';

bool AppendLine(const char* log, const std::string& line) {
  const int fd = open(log, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written =
      write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return close(fd) == 0 && written;
}

// Where the file ends when it is opened, or over its last byte when that is
// an end-of-file mark and the line is to take its place.
bool WriteAtSize(const char* log, std::string line, bool over_mark) {
  const int fd = open(log, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  bool written = fstat(fd, &status) == 0;
  off_t at = status.st_size;
  if (written && over_mark) {
    char last = 0;
    if (at > 0 && pread(fd, &last, 1, at - 1) == 1 && last == kMark) --at;
    line += kMark;
  }
  written = written && pwrite(fd, line.data(), line.size(), at) ==
                           static_cast<ssize_t>(line.size());
  return close(fd) == 0 && written;
}

bool WriteLine(const char* log, How how, const std::string& line) {
  return how == How::kAppend ? AppendLine(log, line)
                             : WriteAtSize(log, line, how == How::kOverMark);
}

int Append(const char* log, long node, long every_us, How how) {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  long appended = 0;
  const timespec pause{every_us / 1000000, every_us % 1000000 * 1000};
  while (!stop_requested) {
    if (WriteLine(log, how, NodeLine(node, appended + 1))) ++appended;
    nanosleep(&pause, nullptr);
  }
  std::printf("%ld\n", appended);
  return 0;
}

int Check(const char* log, long node, long count) {
  std::ifstream in(log, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  // A run of marks at the very end is the file's end; any other is a
  // stale one that a line was written over.
  const std::size_t body = text.find_last_not_of(kMark) + 1;
  const auto marks = std::count(text.begin(), text.begin() + body, kMark);
  if (marks > 0) {
    std::printf("%ld end-of-file marks inside\n", static_cast<long>(marks));
    return 1;
  }
  std::size_t from = 0;
  for (long number = 1; number <= count; ++number) {
    const std::string line = NodeLine(node, number);
    const std::size_t at = text.find(line, from);
    if (at == std::string::npos) {
      std::printf(text.find(line) == std::string::npos
                      ? "line %ld missing\n"
                      : "line %ld out of order\n",
                  number);
      return 1;
    }
    if (text.find(line, at + line.size()) != std::string::npos) {
      std::printf("line %ld twice\n", number);
      return 1;
    }
    from = at + line.size();
  }
  if (text.find(NodeLine(node, count + 1)) != std::string::npos) {
    std::printf("more than %ld lines\n", count);
    return 1;
  }
  std::printf("all %ld lines once, in order\n", count);
  return 0;
}

}  // namespace
}  // namespace kestro::bench

int main(int argc, char** argv) {
  long every_us = 1000;
  long node = 1;
  long check = -1;
  auto how = kestro::bench::How::kAppend;
  int i = 1;
  // Every word that starts with "--" is an option, so that no option is
  // ever taken for the log's name.
  bool help = false;
  bool bad = false;
  for (; i < argc && std::string_view(argv[i]).starts_with("--"); i += 2) {
    const std::string_view name = argv[i];
    help = name == "--help";
    bad = !help && i + 1 == argc;
    if (help || bad) break;
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (name == "--every-us") {
      every_us = value;
    } else if (name == "--node") {
      node = value;
    } else if (name == "--check") {
      check = value;
    } else if (name == "--how" && argv[i + 1] == std::string_view("append")) {
      how = kestro::bench::How::kAppend;
    } else if (name == "--how" && argv[i + 1] == std::string_view("at-size")) {
      how = kestro::bench::How::kAtSize;
    } else if (name == "--how" &&
               argv[i + 1] == std::string_view("over-mark")) {
      how = kestro::bench::How::kOverMark;
    } else {
      bad = true;
      break;
    }
  }
  if (help || bad || i + 1 != argc || every_us < 0) {
    std::fprintf(help ? stdout : stderr,
                 "usage: kestro_append_node [--every-us N] [--node N] "
                 "[--how append|at-size|over-mark] LOG\n"
                 "       kestro_append_node --check COUNT [--node N] LOG\n");
    return help ? 0 : 2;
  }
  return check >= 0 ? kestro::bench::Check(argv[i], node, check)
                    : kestro::bench::Append(argv[i], node, every_us, how);
}
