// The lock every read-modify-write of an OpenSSH client configuration holds,
// so that concurrent runs (applies, restores) take turns instead of losing
// each other's edits.
#pragma once

#include <chrono>
#include <string>

#include "platform/error.hpp"
#include "platform/fs.hpp"

namespace sshconfig {

// How long a run waits for another to finish with the file.
inline constexpr auto kLockWait = std::chrono::seconds(10);

// "<config>.lock" beside the path as given (a link's target is not looked
// up, so every run agrees on the one lock file). The file stays, empty.
std::string lockPath(const std::string& configPath);

// Takes the lock, waiting at most kLockWait; the platform's error when it
// cannot be had ("timed out waiting for lock <path>").
platform::Result<platform::fs::FileLock> lock(const std::string& configPath);

}  // namespace sshconfig
