/*
 * Feeds bytes through a pipe to check that polling a keyboard leaves the input in place, that
 * taking gives one byte per call, and that an ended input does not look ready for ever. The
 * fixture opens a fresh pipe for each of its tests, types into one end and gives the other to the
 * keyboard. A last test checks that a speaker on a pipe stays silent.
 */
#include "terminal/terminal_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "terminal/terminal_speaker.h"

namespace kestro {
namespace {

class TerminalKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Type(const char* keys) {
    ASSERT_EQ(write(fds_[1], keys, strlen(keys)),
              static_cast<ssize_t>(strlen(keys)));
  }
  void EndInput() {
    close(fds_[1]);
    // Keeps TearDown() from closing the same descriptor twice.
    fds_[1] = -1;
  }

  int fds_[2] = {-1, -1};
};

TEST_F(TerminalKeyboardTest, PollsWithoutTakingAndTakesOneByteAtATime) {
  TerminalKeyboard keyboard(fds_[0]);
  EXPECT_FALSE(keyboard.KeyWaiting());
  Type("a\x1b[A");
  EXPECT_TRUE(keyboard.KeyWaiting());
  EXPECT_TRUE(keyboard.KeyWaiting()) << "polling takes nothing";
  EXPECT_EQ(keyboard.TakeKey(), 'a');
  EXPECT_EQ(keyboard.TakeKey(), 0x1b);
  EXPECT_EQ(keyboard.TakeKey(), '[');
  EXPECT_TRUE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.TakeKey(), 'A');
  EXPECT_FALSE(keyboard.KeyWaiting());
}

TEST_F(TerminalKeyboardTest, KeysTypedBeforeTheInputEndedAreStillTaken) {
  TerminalKeyboard keyboard(fds_[0]);
  Type("x");
  EndInput();
  ASSERT_TRUE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.TakeKey(), 'x');
  EXPECT_FALSE(keyboard.KeyWaiting());
}

TEST_F(TerminalKeyboardTest, EmptyingTheKeyboardEndsWhenTheInputHasEnded) {
  // An ended input polls as readable for ever; emptying the keyboard before
  // a countdown must still come to an end.
  for (const char* source : {"pipe", "/dev/null"}) {
    SCOPED_TRACE(source);
    const bool pipe_input = std::string(source) == "pipe";
    if (pipe_input) EndInput();
    const int fd = pipe_input ? fds_[0] : open(source, O_RDONLY);
    ASSERT_GE(fd, 0);
    TerminalKeyboard keyboard(fd);
    int taken = 0;
    // The bound turns a keyboard that never runs dry into a failed check instead of a hanging
    // test.
    while (keyboard.KeyWaiting() && taken < 10) {
      keyboard.TakeKey();
      ++taken;
    }
    EXPECT_LT(taken, 10);
    EXPECT_FALSE(keyboard.KeyWaiting());
    if (!pipe_input) close(fd);
  }
}

TEST(ConsoleSpeakerTest, IsSilentAwayFromAVirtualConsole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ConsoleSpeaker speaker(fds[1]);
  EXPECT_FALSE(speaker.Audible());
  speaker.ToneOn(800);
  speaker.ToneOff();
  // The write end has to be closed first, or read() would block on the empty pipe instead of
  // returning 0.
  close(fds[1]);
  char byte;
  EXPECT_EQ(read(fds[0], &byte, 1), 0) << "a tone writes nothing";
  close(fds[0]);
}

}  // namespace
}  // namespace kestro
