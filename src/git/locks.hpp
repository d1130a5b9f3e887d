// The locks of the SSH and git setup, and the one order in which every
// command takes them. A command that needs several takes them in this order
// and never waits for an earlier one while it holds a later one, so two
// commands side by side take turns instead of each holding what the other
// waits for:
//   1. the SSH configuration's lock (lockSSHConfig below; sshconfig::lock of
//      sshconfig/lock.hpp, which restore and undo take too);
//   2. the bindings lock (lockBindings and lockBindingsIfAny of
//      gitconfig/binding_includes.hpp);
//   3. git's own lock of the global git configuration ("<file>.lock"), held
//      only while editGlobal (gitconfig/global_write.hpp) replaces the file,
//      and by git itself for each of its own writes.
#pragma once

#include "git/apply.hpp"
#include "platform/error.hpp"
#include "platform/fs.hpp"

namespace git {

// 1: the SSH configuration's lock; the SSH directory is made first.
platform::Result<platform::fs::FileLock> lockSSHConfig(const Paths& paths);

}  // namespace git
