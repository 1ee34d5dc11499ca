#include "files/file_attributes.h"

#include <attr/libattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "files/failure_reason.h"

namespace kestro {
namespace {

// A list or a value may change its size between the call that measures it
// and the call that reads it; reading is tried this often.
constexpr int kReadRounds = 8;

struct Attribute {
  std::string name;
  std::string value;
};

using Attributes = std::vector<Attribute>;

// An attribute's name as a reason shows it: anyone who may write the file
// chooses its user attributes' names, and none may steer a terminal.
std::string Shown(std::string_view name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    shown += (byte < 32 || byte == 127) ? '?' : c;
  }
  return shown;
}

std::string Reason(std::string_view what, std::string_view name, int code) {
  std::string reason(what);
  reason.append(Shown(name)).append(": ").append(FailureReason(code));
  return reason;
}

// What `read(buffer, size)` gives when its size is asked first with an empty
// buffer, as the attribute calls answer. False with errno on failure.
template <typename ReadCall>
bool ReadMeasured(ReadCall read, std::string& bytes) {
  for (int round = 0; round < kReadRounds; ++round) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// The system's policy: names such as security.evm are the kernel's own.
bool Copied(const std::string& name) {
  return attr_copy_action(name.c_str(), nullptr) != ATTR_ACTION_SKIP;
}

// The attributes of `fd` that are copied, with their values; a file system
// without attributes has none. Why they could not be read, or nothing.
std::optional<std::string> ReadAttributes(Syscalls& syscalls, int fd,
                                          Attributes& attributes) {
  std::string names;
  if (!ReadMeasured(
          [&](char* buffer, std::size_t size) {
            return syscalls.Flistxattr(fd, buffer, size);
          },
          names)) {
    if (errno == ENOTSUP || errno == ENOSYS) return std::nullopt;
    return "listing the attributes: " + FailureReason(errno);
  }
  for (std::size_t at = 0; at < names.size();) {
    std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty() || !Copied(name)) continue;
    std::string value;
    if (!ReadMeasured(
            [&](char* buffer, std::size_t size) {
              return syscalls.Fgetxattr(fd, name.c_str(), buffer, size);
            },
            value)) {
      // Removed since the list was read: not there to copy.
      if (errno == ENODATA) continue;
      return Reason("reading attribute ", name, errno);
    }
    attributes.push_back({std::move(name), std::move(value)});
  }
  return std::nullopt;
}

const Attribute* Find(const Attributes& attributes, const std::string& name) {
  const auto found =
      std::find_if(attributes.begin(), attributes.end(),
                   [&](const Attribute& a) { return a.name == name; });
  return found == attributes.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> CopyAttributes(Syscalls& syscalls, int from,
                                          int to) {
  Attributes wanted;
  Attributes present;
  if (auto failure = ReadAttributes(syscalls, from, wanted)) return failure;
  if (auto failure = ReadAttributes(syscalls, to, present)) return failure;
  // One already there with the value wanted (a label that the system gives
  // every new file) needs no right to set it.
  for (const Attribute& attribute : wanted) {
    const Attribute* there = Find(present, attribute.name);
    if (there != nullptr && there->value == attribute.value) continue;
    if (syscalls.Fsetxattr(to, attribute.name.c_str(), attribute.value.data(),
                           attribute.value.size(), 0) != 0) {
      return Reason("attribute ", attribute.name, errno);
    }
  }
  for (const Attribute& attribute : present) {
    if (Find(wanted, attribute.name) != nullptr) continue;
    if (syscalls.Fremovexattr(to, attribute.name.c_str()) != 0 &&
        errno != ENODATA) {
      return Reason("removing attribute ", attribute.name, errno);
    }
  }
  return std::nullopt;
}

std::string UnseenAttributes(Syscalls& syscalls, int fd) {
  if (syscalls.Flistxattr(fd, nullptr, 0) < 0) {
    if (errno == ENOTSUP || errno == ENOSYS) return "";
    return "the list of attributes: " + FailureReason(errno);
  }
  if (syscalls.SeesTrustedAttributes()) return "";
  return "trusted.* attributes (only root can see them)";
}

}  // namespace kestro
