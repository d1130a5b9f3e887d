#include "git/locks.hpp"

#include <chrono>

#include "sshconfig/lock.hpp"

namespace git {

namespace {

constexpr auto kBindingsWait = std::chrono::seconds(10);

}  // namespace

platform::Result<platform::fs::FileLock> lockSSHConfig(const Paths& paths) {
  if (auto s = platform::fs::mkdirAll(paths.sshDir, 0700); !s)
    return platform::fail(s.error().wrap("failed to ensure ssh dir"));
  auto lock = sshconfig::lock(paths.sshConfig);
  if (!lock) return platform::fail(lock.error().wrap("failed to lock SSH config"));
  return lock;
}

platform::Result<platform::fs::FileLock> lockBindings(const BindPaths& bp) {
  if (auto s = platform::fs::mkdirAll(bp.dir, 0700); !s)
    return platform::fail(s.error().wrap("failed to create " + bp.dir));
  auto lock = platform::fs::FileLock::acquire(bp.lock, kBindingsWait);
  if (!lock) return platform::fail(lock.error().wrap("failed to lock bindings"));
  return lock;
}

}  // namespace git
