// kestro_make_log: writes a realistic activity log for trying and timing
// Kestro. See UsageText() for the options.

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <variant>
#include <vector>

#include "bench/log_generator.h"
#include "bench/log_options.h"

namespace kestro::bench {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The tm fields count years from 1900 and months from 0, so tm_year 95 with tm_mon 0 becomes
// January 1995. The local calendar day is stored in sys_days as a plain date, with no time zone
// conversion.
std::chrono::sys_days LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::sys_days(std::chrono::year_month_day(
      std::chrono::year(local.tm_year + 1900),
      std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
      std::chrono::day(static_cast<unsigned>(local.tm_mday))));
}

// Reads errno, so nothing that could change it may run between the failed call and this one.
int Fail(const std::string& what) {
  std::fprintf(stderr, "kestro_make_log: %s: %s\n", what.c_str(),
               std::strerror(errno));
  return kExitFailure;
}

int WriteLog(const LogShape& shape) {
  const bool to_stdout = shape.out.empty() || shape.out == "-";
  const std::string name = to_stdout ? "standard output" : shape.out;
  std::FILE* file = to_stdout ? stdout : std::fopen(shape.out.c_str(), "wb");
  if (file == nullptr) return Fail("cannot create " + name);
  struct stat status {};
  // Asked while the stream is open, because its descriptor is gone after fclose. Only a named
  // output that is a regular file may be deleted later.
  const bool regular_file = !to_stdout && fstat(fileno(file), &status) == 0 &&
                            S_ISREG(status.st_mode);
  const bool written = GenerateLog(shape, [file](std::string_view chunk) {
    return std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
  });
  // fclose flushes what stdio still buffers, so a full disk may show up only here. It runs even
  // after a failed write, which releases the stream.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return 0;
  // std::remove can overwrite errno, which Fail prints, so the value is saved first and put back
  // afterwards.
  const int error = errno;
  // A cut-off log must not pass for a complete one; a device or a pipe
  // named as the output is of course left alone.
  if (regular_file) std::remove(shape.out.c_str());
  errno = error;
  return Fail("cannot write " + name);
}

int Main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const LogOptions options = ParseLogOptions(arguments, LocalToday());
  if (std::holds_alternative<HelpRequested>(options)) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (const auto* error = std::get_if<OptionsError>(&options)) {
    std::fprintf(stderr, "kestro_make_log: %s\n%s", error->message.c_str(),
                 UsageText().c_str());
    return kExitUsage;
  }
  return WriteLog(std::get<LogShape>(options));
}

}  // namespace
}  // namespace kestro::bench

int main(int argc, char** argv) { return kestro::bench::Main(argc, argv); }
