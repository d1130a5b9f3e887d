#include "platform/terminal.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform::terminal {

namespace {

// Reads bytes up to a line feed. `eofWithText` decides whether text that ends
// without a line feed counts as a line.
Result<std::string> readUntilNewline(bool eofWithText, bool* sawNewline) {
  std::string line;
  *sawNewline = false;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error("read /dev/stdin: " + errnoText(errno), errno));
    }
    if (n == 0) {
      if (eofWithText && !line.empty()) return line;
      return fail("EOF");
    }
    line += c;
    if (c == '\n') {
      *sawNewline = true;
      return line;
    }
  }
}

// The settings to put back when a signal ends the process mid-read. Only
// touched with the signals concerned blocked or from their handler.
struct termios savedState;
volatile sig_atomic_t restoreOnSignal = 0;

// Signals that end the process by default; a stop (Ctrl-Z) is left to the shell,
// which resets the terminal when it takes over.
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreAndReraise(int sig) {
  if (restoreOnSignal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedState);
  restoreOnSignal = 0;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Switches echo off for its lifetime and puts the old settings back on every
// way out: return, error, or a terminating signal.
class EchoOff {
 public:
  EchoOff() = default;
  Status start() {
    if (::tcgetattr(STDIN_FILENO, &old_) != 0) return fail(Error(errnoText(errno), errno));
    savedState = old_;
    struct sigaction sa {};
    sa.sa_handler = restoreAndReraise;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kRestoreSignals); ++i) ::sigaction(kRestoreSignals[i], &sa, &oldActions_[i]);
    restoreOnSignal = 1;
    installed_ = true;
    struct termios quiet = old_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON | ISIG;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return fail(Error(errnoText(errno), errno));
    return {};
  }
  ~EchoOff() {
    if (!installed_) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_);
    restoreOnSignal = 0;
    for (size_t i = 0; i < std::size(kRestoreSignals); ++i) ::sigaction(kRestoreSignals[i], &oldActions_[i], nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct termios old_ {};
  struct sigaction oldActions_[std::size(kRestoreSignals)] {};
  bool installed_ = false;
};

}  // namespace

Result<std::string> readLine() {
  bool newline = false;
  return readUntilNewline(false, &newline);
}

Result<std::string> readLineOrEnd() {
  bool newline = false;
  return readUntilNewline(true, &newline);
}

Result<std::string> readHiddenLine() {
  EchoOff echoOff;
  if (auto s = echoOff.start(); !s) return fail(s.error());
  bool newline = false;
  auto line = readUntilNewline(true, &newline);
  if (!line) return line;
  if (newline) line->pop_back();
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return line;
}

}  // namespace platform::terminal
