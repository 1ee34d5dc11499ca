#ifndef KESTRO_TOOLKIT_WINDOW_ID_H_
#define KESTRO_TOOLKIT_WINDOW_ID_H_

namespace kestro {

// The handle of a window that the toolkit holds.
enum class WindowId : int {};

}  // namespace kestro

#endif  // KESTRO_TOOLKIT_WINDOW_ID_H_
