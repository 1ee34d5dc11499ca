#ifndef KESTRO_PLATFORM_ERROR_PRESENTATION_H_
#define KESTRO_PLATFORM_ERROR_PRESENTATION_H_

#include <string_view>

namespace kestro {

// How a fatal stop shows its message once the windows are on the screen: the
// error window with its countdown, then the other windows taken down.
class ErrorPresentation {
 public:
  virtual ~ErrorPresentation() = default;
  virtual void ShowInErrorWindow(std::string_view message) = 0;
  // The same error window and countdown for a stop that ends only one of
  // several logs: the other windows stay for the next log.
  virtual void ShowLogStopInErrorWindow(std::string_view message) = 0;
};

}  // namespace kestro

#endif  // KESTRO_PLATFORM_ERROR_PRESENTATION_H_
