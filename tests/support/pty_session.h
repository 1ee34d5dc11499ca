#ifndef KESTRO_TESTS_SUPPORT_PTY_SESSION_H_
#define KESTRO_TESTS_SUPPORT_PTY_SESSION_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/terminal_io.h"
#include "support/vterm_screen.h"

extern char** environ;

namespace kestro::test_support {

// Runs a command on a pseudo-terminal of a given size, as a user's shell
// would: the command is the foreground job of its own process group, in a
// session whose controlling terminal is the pseudo-terminal, so that keys
// such as Ctrl-C and Ctrl-Z send their signals and a stopped command stays
// stopped. Its output is shown on a libvterm screen. Core dumps are off.
class PtySession {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kPatience{10'000};

  // `environment` entries ("NAME=value") replace or add to the test's own.
  // `emulated`, columns and rows, is the emulator's own size where the
  // pseudo-terminal reports one too large to emulate (65535 x 65535).
  PtySession(const std::vector<std::string>& command, int columns = 80,
             int rows = 25, const std::vector<std::string>& environment = {},
             std::optional<std::pair<int, int>> emulated = std::nullopt)
      : screen_(emulated ? emulated->first : columns,
                emulated ? emulated->second : rows) {
    winsize size{static_cast<unsigned short>(rows),
                 static_cast<unsigned short>(columns), 0, 0};
    if (openpty(&controller_, &terminal_, nullptr, nullptr, &size) != 0 ||
        pipe2(reports_, O_CLOEXEC) != 0 || pipe2(hold_, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "cannot set up the pseudo-terminal: "
                    << std::strerror(errno);
      return;
    }
    tcgetattr(terminal_, &modes_at_start_);
    std::vector<std::string> arguments = command;
    std::vector<std::string> variables = MergedEnvironment(environment);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(variables);
    shell_ = fork();
    if (shell_ == 0) RunShell(argv.data(), envp.data());
    close(reports_[1]);
    close(hold_[0]);
    reports_[1] = hold_[0] = -1;
    fcntl(controller_, F_SETFL, fcntl(controller_, F_GETFL) | O_NONBLOCK);
    if (!ReadReport(&pid_, sizeof pid_, kPatience)) {
      ADD_FAILURE() << "the command did not start";
    }
  }

  ~PtySession() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      kill(pid_, SIGCONT);
      WaitForExit();
    }
    if (hold_[1] >= 0) close(hold_[1]);  // lets the shell end
    if (shell_ > 0) waitpid(shell_, nullptr, 0);
    for (int fd :
         {controller_, terminal_, reports_[0], reports_[1], hold_[0]}) {
      if (fd >= 0) close(fd);
    }
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t pid() const { return pid_; }
  VtermScreen& screen() { return screen_; }
  // Every byte of the command's output that the screen has been shown, as
  // it came.
  const std::string& Output() const { return output_; }

  // Shows the command's output until `done` holds or the time is up.
  bool WaitUntil(const std::function<bool()>& done,
                 Duration timeout = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (done()) return true;
    for (;;) {
      if (ShowRead(done)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Pump(Duration(10));
    }
  }

  // From now on `done` is asked after every frame the command sends, not
  // only after every read: one read may hold several frames, when this
  // process was slow to read, and a state the command showed only for a
  // moment is then seen all the same. A frame that wrote cells ends by
  // putting the default rendition back.
  void WatchEveryFrame() { every_frame_ = true; }
  bool WaitForText(std::string_view text, Duration timeout = kPatience) {
    return WaitUntil([&] { return screen_.Contains(text); }, timeout);
  }

  void SendKeys(std::string_view keys) {
    ASSERT_EQ(write(controller_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }
  void Signal(int signal_number) { kill(pid_, signal_number); }

  // The terminal changes size, and the command's job is told (SIGWINCH).
  void Resize(int columns, int rows) {
    winsize size{static_cast<unsigned short>(rows),
                 static_cast<unsigned short>(columns), 0, 0};
    ioctl(controller_, TIOCSWINSZ, &size);
    screen_.Resize(columns, rows);
  }

  // The next change of the command's state (ended, stopped, continued) as
  // waitpid reports it.
  std::optional<int> WaitForStatus(Duration timeout = kPatience) {
    WaitUntil([&] { return !statuses_.empty(); }, timeout);
    if (statuses_.empty()) return std::nullopt;
    const int status = statuses_.front();
    statuses_.pop_front();
    FinishOutput();
    return status;
  }

  // Shows everything the command has written so far. A marker written on
  // the terminal behind it shows where it ends.
  void FinishOutput() {
    const std::string marker = WriteSyncMarker(terminal_, ++markers_);
    if (!WaitUntil([&] { return recent_.find(marker) != std::string::npos; })) {
      ADD_FAILURE() << "the terminal's output did not come through";
    }
  }
  // The status the command ended with, passing over stops and continues.
  std::optional<int> WaitForExit(Duration timeout = kPatience) {
    for (;;) {
      const std::optional<int> status = WaitForStatus(timeout);
      if (!status || WIFEXITED(*status) || WIFSIGNALED(*status)) return status;
    }
  }

  termios Modes() const {
    termios modes{};
    tcgetattr(terminal_, &modes);
    return modes;
  }
  const termios& ModesAtStart() const { return modes_at_start_; }

  // What was typed and not read by the command; only once it has ended.
  std::string UnreadInput() { return TakeUnreadInput(terminal_); }

 private:
  static std::vector<std::string> MergedEnvironment(
      const std::vector<std::string>& overrides) {
    std::vector<std::string> merged;
    auto overridden = [&overrides](std::string_view entry) {
      const std::string_view name = entry.substr(0, entry.find('='));
      for (const std::string& o : overrides) {
        if (std::string_view(o).substr(0, o.find('=')) == name) return true;
      }
      return false;
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!overridden(*entry)) merged.emplace_back(*entry);
    }
    for (const std::string& o : overrides) {
      if (o.find('=') != std::string::npos) merged.push_back(o);
    }
    return merged;
  }
  static std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  // The child side: a minimal job-control shell that owns the session, runs
  // the command as its foreground job and reports every change of its
  // state. It stays until the test lets go, so that the terminal is not
  // hung up (and its unread input dropped) when the command ends.
  [[noreturn]] void RunShell(char** argv, char** envp) {
    close(controller_);
    close(reports_[0]);
    close(hold_[1]);
    setsid();
    ioctl(terminal_, TIOCSCTTY, 0);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const pid_t job = fork();
    if (job == 0) RunJob(argv, envp);
    setpgid(job, job);
    WriteReport(&job, sizeof job);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED | WCONTINUED) == job) {
      WriteReport(&status, sizeof status);
      if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    }
    char byte;
    while (read(hold_[0], &byte, 1) > 0) {
    }
    _exit(0);
  }

  [[noreturn]] void RunJob(char** argv, char** envp) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(terminal_, getpid());
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int fd = 0; fd <= 2; ++fd) dup2(terminal_, fd);
    if (terminal_ > 2) close(terminal_);
    execve(argv[0], argv, envp);
    _exit(127);
  }

  void WriteReport(const void* data, std::size_t size) {
    if (write(reports_[1], data, size) != static_cast<ssize_t>(size)) _exit(1);
  }

  bool ReadReport(void* data, std::size_t size, Duration timeout) {
    pollfd readable{reports_[0], POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(timeout.count())) != 1) {
      return false;
    }
    return read(reports_[0], data, size) == static_cast<ssize_t>(size);
  }

  // Reads the command's output, and collects the shell's reports.
  void Pump(Duration slice) {
    pollfd fds[2] = {{controller_, POLLIN, 0}, {reports_[0], POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(slice.count())) <= 0) return;
    if (fds[0].revents & POLLIN) {
      char buffer[8192];
      const ssize_t n = read(controller_, buffer, sizeof buffer);
      if (n > 0) read_.append(buffer, static_cast<std::size_t>(n));
    }
    if (fds[1].revents & POLLIN) {
      int status = 0;
      if (read(reports_[0], &status, sizeof status) == sizeof status) {
        statuses_.push_back(status);
        if (WIFEXITED(status) || WIFSIGNALED(status)) ended_ = true;
      }
    }
  }

  // Shows what was read on the screen, a frame at a time where every frame
  // is watched; true as soon as `done` holds, the rest kept for later. The
  // end of a read that is no whole frame is shown once no more output
  // waits.
  bool ShowRead(const std::function<bool()>& done) {
    static constexpr std::string_view kFrameEnd = "\x1b[0m";
    while (!read_.empty()) {
      std::size_t end = read_.size();
      if (every_frame_) {
        const std::size_t frame_end = read_.find(kFrameEnd);
        if (frame_end != std::string::npos) {
          end = frame_end + kFrameEnd.size();
        } else if (OutputWaits()) {
          return false;
        }
      }
      Show(std::string_view(read_).substr(0, end));
      read_.erase(0, end);
      if (done()) return true;
    }
    return done();
  }

  bool OutputWaits() {
    pollfd readable{controller_, POLLIN, 0};
    return poll(&readable, 1, 0) == 1;
  }

  // Passes output to the screen and the terminal's answers back.
  void Show(std::string_view bytes) {
    screen_.Feed(bytes);
    output_.append(bytes);
    recent_.append(bytes);
    // Keep more than one read, so that a marker in the last read stays.
    if (recent_.size() > 65536) recent_.erase(0, recent_.size() - 16384);
    const std::string answers = screen_.TakeAnswers();
    if (!answers.empty() &&
        write(controller_, answers.data(), answers.size()) < 0) {
      ADD_FAILURE() << "cannot answer the command";
    }
  }

  VtermScreen screen_;
  int controller_ = -1;
  int terminal_ = -1;
  int reports_[2] = {-1, -1};
  int hold_[2] = {-1, -1};
  pid_t shell_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  termios modes_at_start_{};
  std::deque<int> statuses_;
  std::string read_;    // read, and not yet shown on the screen
  std::string output_;  // all that was shown
  std::string recent_;  // the latest output, where markers are looked for
  int markers_ = 0;
  bool every_frame_ = false;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_PTY_SESSION_H_
