#ifndef KESTRO_FUZZ_FUZZ_INPUT_H_
#define KESTRO_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/text_file.h"

namespace kestro::fuzz {

// A fuzz input read as a few leading setting bytes and the payload behind
// them. Missing setting bytes read as 0, so that every input is usable. The
// payload is a view of libFuzzer's own buffer, which ends exactly where the
// input ends: a read past the payload's end is caught by AddressSanitizer.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size,
            std::size_t setting_bytes)
      : data_(data),
        settings_(size < setting_bytes ? size : setting_bytes),
        payload_(reinterpret_cast<const char*>(data) + settings_,
                 size - settings_) {}

  std::uint8_t Byte(std::size_t index) const {
    return index < settings_ ? data_[index] : 0;
  }
  // Little-endian from `index` on.
  std::uint16_t Word(std::size_t index) const {
    return static_cast<std::uint16_t>(Byte(index) | Byte(index + 1) << 8);
  }
  std::uint32_t Long(std::size_t index) const {
    return static_cast<std::uint32_t>(Word(index)) |
           static_cast<std::uint32_t>(Word(index + 2)) << 16;
  }

  std::string_view payload() const { return payload_; }

  // The first `count` payload bytes (fewer when the payload is shorter),
  // which leave the payload.
  std::string_view TakePayload(std::size_t count) {
    const std::string_view taken = payload_.substr(0, count);
    payload_.remove_prefix(taken.size());
    return taken;
  }

 private:
  const std::uint8_t* data_;
  std::size_t settings_;
  std::string_view payload_;
};

// A transfer buffer's size from a setting byte: 0 the program's own, else
// a small one from 512 bytes up.
inline std::size_t BufferSizeFrom(std::uint8_t setting) {
  return setting == 0 ? kTransferBufferSize : 512 + std::size_t{setting} * 61;
}

}  // namespace kestro::fuzz

#endif  // KESTRO_FUZZ_FUZZ_INPUT_H_
