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
// slots grow in chunks that are never freed) and only calls unlink, rmdir,
// the hooks, sigaction and raise. Handlers are installed on
// the first registration, so a run that registers nothing pays nothing.
#pragma once

#include <string_view>

#include "platform/error.hpp"

namespace platform::signals {

// Registers a path for removal on a signal; returns the slot to pass to
// unregisterPath. Any number of paths may be registered at once. A registered
// directory is removed after every registered file, and only when it is empty
// by then. Fails when the path is too long (or no memory is left for more
// slots).
Result<int> registerPath(std::string_view path);
void unregisterPath(int slot);

// A hook must be async-signal-safe. Registering the same hook twice is one
// registration; unregistering an unknown hook does nothing.
using Hook = void (*)();
Status registerHook(Hook hook);
void unregisterHook(Hook hook);

}  // namespace platform::signals
