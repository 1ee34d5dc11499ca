#ifndef KESTRO_TESTS_SUPPORT_SCOPED_VARIABLE_H_
#define KESTRO_TESTS_SUPPORT_SCOPED_VARIABLE_H_

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

namespace kestro::test_support {

// Sets an environment variable of the test's own process (or unsets it,
// for nothing) while the object lives, and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_SCOPED_VARIABLE_H_
