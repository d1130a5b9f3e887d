// Clean-up when a terminating signal ends the tool: SIGINT, SIGTERM, SIGHUP
// and SIGQUIT. Files holding secrets register their paths here while they
// exist; code that changes shared state (the terminal's echo) registers a
// hook that puts it back. The handler unlinks every registered path, runs the
// hooks, restores the signal's default disposition and raises it again, so the
// tool ends by that signal as shells expect (status 128+n). A signal the tool
// was started with ignored (nohup) stays ignored. Stop signals (Ctrl-Z) are
// not touched.
//
// The handler touches only storage that exists before it can see it (path
// slots grow in chunks that are never freed) and lock-free atomics, and only
// calls unlink, rmdir, nanosleep, the hooks, sigaction and raise. Handlers are installed on
// the first registration, so a run that registers nothing pays nothing.
#pragma once

#include <signal.h>

#include <string_view>

#include "platform/error.hpp"

namespace platform::signals {

// Registers a path for removal on a signal; returns the slot to pass to
// unregisterPath. Any number of paths may be registered at once. A registered
// directory is removed after every registered file, and only when it is empty
// by then. Fails when the path is too long (or no memory is left for more
// slots). Any thread may register and unregister at any time.
Result<int> registerPath(std::string_view path);
void unregisterPath(int slot);

// The making of a file that must not outlive a signal, from its creation to
// its registration. While a Creation lives, the calling thread takes none of
// the terminating signals (they wait until it ends), and a handler running on
// another thread waits for it before removing the registered paths; so no
// file can escape between being made and being registered. Once a signal is
// being handled, allowed() is false: the caller must make nothing.
class Creation {
 public:
  Creation();
  ~Creation();
  Creation(const Creation&) = delete;
  Creation& operator=(const Creation&) = delete;
  bool allowed() const { return allowed_; }

 private:
  sigset_t saved_;
  bool allowed_ = false;
};

// A hook must be async-signal-safe. Registering the same hook twice is one
// registration; unregistering an unknown hook does nothing.
using Hook = void (*)();
Status registerHook(Hook hook);
void unregisterHook(Hook hook);

}  // namespace platform::signals
