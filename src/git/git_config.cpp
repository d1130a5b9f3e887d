/*
 * Reads and writes single keys of the global git configuration by running git itself. A write is
 * tried again while another process holds the configuration's lock; a read runs once and returns
 * whatever failure it meets.
 */
#include "git/git_config.hpp"

#include <chrono>
#include <thread>

#include "platform/format.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace git {

namespace {

// git refuses to write while another git holds ~/.gitconfig.lock; such a
// holder is brief, so a few short waits see it through.
constexpr int kLockTries = 5;
constexpr auto kLockPause = std::chrono::milliseconds(200);

}  // namespace

platform::Status runGitConfig(const std::string& key, const std::string& value) {
  platform::RunSpec call{
      .program = "git", .args = {"config", "--global", key, value}, .err = platform::StreamMode::Collect};
  for (int attempt = 1;; ++attempt) {
    auto result = platform::run(call);
    if (result.ok()) return {};
    // The lock is told from git's message, so stderr must be collected; it is printed once the
    // tries end.
    const bool locked = result.err.find("could not lock config file") != std::string::npos;
    // Waiting cures only a lock, so other failures return at once. Five tries mean at most four
    // pauses, 800 ms in all.
    if (!locked || attempt == kLockTries) {
      platform::printErr(result.err);
      return result.status();
    }
    std::this_thread::sleep_for(kLockPause);
  }
}

platform::Result<std::string> gitConfigGet(const std::string& key) {
  platform::RunSpec call{.program = "git",
                         .args = {"config", "--global", "--includes", "--get", key},
                         .out = platform::StreamMode::Collect,
                         .err = platform::StreamMode::Null};
  auto result = platform::run(call);
  if (!result.ok()) return platform::fail(*result.error);
  return std::string(platform::trimSpace(result.out));
}

}  // namespace git
