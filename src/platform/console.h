#ifndef KESTRO_PLATFORM_CONSOLE_H_
#define KESTRO_PLATFORM_CONSOLE_H_

#include <cstdint>
#include <string_view>

namespace kestro {

// Console text: written at the cursor in the current text attribute. The
// line end is "\n". The character 7 sounds the bell.
class Console {
 public:
  virtual ~Console() = default;
  virtual std::uint8_t Attribute() const = 0;
  virtual void SetAttribute(std::uint8_t attribute) = 0;
  virtual void Write(std::string_view text) = 0;
  // The cursor visible again, in its normal shape.
  virtual void NormalCursor() = 0;
  // 0 while every byte was written; otherwise the errno of the first write
  // that failed or was cut short, so that lost text is not taken for shown.
  virtual int FailedWrite() const = 0;
  // The run is stopping: from now on text that the reader does not take
  // soon is dropped (a failed write), so that nothing it says can hold it.
  virtual void StopWaitingForReader() {}
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_CONSOLE_H_
