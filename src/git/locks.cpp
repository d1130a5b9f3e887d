/*
 * Makes the SSH directory, private to its owner, before taking the configuration's lock, and
 * returns the lock for the caller to hold.
 */
#include "git/locks.hpp"

#include "sshconfig/lock.hpp"

namespace git {

platform::Result<platform::fs::FileLock> lockSSHConfig(const Paths& paths) {
  if (auto s = platform::fs::mkdirAll(paths.sshDir, 0700); !s)
    return platform::fail(s.error().wrap("failed to ensure ssh dir"));
  auto lock = sshconfig::lock(paths.sshConfig);
  if (!lock) return platform::fail(lock.error().wrap("failed to lock SSH config"));
  return lock;
}

}  // namespace git
