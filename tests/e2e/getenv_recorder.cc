// Preloaded into kestro by the environment test: appends the name of every
// variable that the program or a library it links asks for with getenv to
// the file that KESTRO_TEST_GETENV_LOG names, one a line. The C library's
// own reads (the locale, the time zone) do not pass through here.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

using Getenv = char* (*)(const char*);

Getenv RealGetenv() {
  static const Getenv real =
      reinterpret_cast<Getenv>(dlsym(RTLD_NEXT, "getenv"));
  return real;
}

}  // namespace

extern "C" char* getenv(const char* name) {
  if (const char* log = RealGetenv()("KESTRO_TEST_GETENV_LOG")) {
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t a = write(fd, name, std::strlen(name));
      [[maybe_unused]] const ssize_t b = write(fd, "\n", 1);
      close(fd);
    }
  }
  return RealGetenv()(name);
}
