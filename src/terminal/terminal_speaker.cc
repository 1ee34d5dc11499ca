#include "terminal/terminal_speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

namespace kestro {
namespace {

// The PC's timer clock; the tone ioctl takes its divisor.
constexpr int kTimerHz = 1'193'180;
constexpr int kHighestSilentHz = 18;

}  // namespace

bool ConsoleToneAvailable(int fd) {
  char keyboard_type = 0;
  if (::ioctl(fd, KDGKBTYPE, &keyboard_type) != 0) return false;
  // The tone ioctl asks for the console to be this process's own terminal
  // or for a privilege; silencing shows whether it is allowed.
  return ::ioctl(fd, KIOCSOUND, 0) == 0;
}

void SilenceConsoleTone(int fd) { ::ioctl(fd, KIOCSOUND, 0); }

ConsoleSpeaker::ConsoleSpeaker(int fd)
    : fd_(fd), audible_(ConsoleToneAvailable(fd)) {}

ConsoleSpeaker::~ConsoleSpeaker() { ToneOff(); }

void ConsoleSpeaker::ToneOn(int hz) {
  if (!audible_) return;
  if (hz <= kHighestSilentHz) {
    ToneOff();
    return;
  }
  ::ioctl(fd_, KIOCSOUND, kTimerHz / hz);
}

void ConsoleSpeaker::ToneOff() {
  if (audible_) SilenceConsoleTone(fd_);
}

}  // namespace kestro
