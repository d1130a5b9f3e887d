/*
 * Takes the lock file beside a configuration, waiting a limited time for another holder.
 */
#include "sshconfig/lock.hpp"

namespace sshconfig {

std::string lockPath(const std::string& configPath) { return configPath + ".lock"; }

platform::Result<platform::fs::FileLock> lock(const std::string& configPath) {
  return platform::fs::FileLock::acquire(lockPath(configPath), kLockWait);
}

}  // namespace sshconfig
