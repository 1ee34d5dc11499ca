#ifndef KESTRO_TESTS_SUPPORT_RUN_RIG_H_
#define KESTRO_TESTS_SUPPORT_RUN_RIG_H_

#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "platform/syscalls.h"
#include "run/kestro_run.h"
#include "support/console_transcript.h"
#include "support/fake_clock.h"
#include "support/fake_holders.h"
#include "support/recording_screen.h"

namespace kestro::test_support {

// What a whole run in-process talks to, recorded: the clock at a set
// moment, standard output and standard error, the speaker and the screen.
// The system calls are the test's, so that it can fail or watch them.
struct RunRig {
  RunRig(int year, int month, int day, int hours, int minutes)
      : clock(year, month, day, hours, minutes) {}

  // A run in the current directory, named as stops name it.
  int Run(Syscalls& syscalls, const std::vector<std::string>& arguments) {
    return RunKestro(arguments,
                     RunPlatform{calendar, syscalls, console, errors, speaker,
                                 screen, "/srv/bbs", holders});
  }

  FakeClock clock;
  Calendar calendar{clock};
  ConsoleTranscript console;
  ConsoleTranscript errors;
  TranscriptSpeaker speaker{console};
  RecordingScreen screen;
  FakeHolders holders;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_RUN_RIG_H_
