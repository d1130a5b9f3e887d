#include "platform/terminal.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/signals.hpp"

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

// The settings to put back when a signal ends the process mid-read: written
// before the hook is registered, read only by the hook.
struct termios savedState;

// Registered with platform/signals while echo is off. A stop (Ctrl-Z) is left
// to the shell, which resets the terminal when it takes over.
void restoreTerminal() { ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedState); }

// Switches echo off for its lifetime and puts the old settings back on every
// way out: return, error, or a terminating signal.
class EchoOff {
 public:
  EchoOff() = default;
  Status start() {
    if (::tcgetattr(STDIN_FILENO, &old_) != 0) return fail(Error(errnoText(errno), errno));
    savedState = old_;
    if (auto s = signals::registerHook(restoreTerminal); !s) return s;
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
    signals::unregisterHook(restoreTerminal);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct termios old_ {};
  bool installed_ = false;
};

}  // namespace

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool colourAllowed() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour && *noColour) return false;
  const char* term = std::getenv("TERM");
  return !(term && std::string_view(term) == "dumb");
}

bool colourOnStdout() { return colourAllowed() && stdoutIsTerminal(); }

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
