/*
 * Runs git config through platform::run and works out which file holds the global settings. Reads
 * go through lookup, which builds an environment without the repository variables and names the
 * directory git starts in. configGet and globalSetting read its result in two ways: one trims the
 * value, the other keeps it exact and tells an unset key from a failure. gitConfigRun takes any
 * arguments and tries again while the lock is held. globalConfigPath runs no git: it goes by the
 * environment and two access checks.
 */
#include "gitconfig/run.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace gitconfig {

namespace {

// git refuses to write while another git holds ~/.gitconfig.lock; such a
// holder is brief, so a few short waits see it through.
constexpr int kLockTries = 5;
constexpr auto kLockPause = std::chrono::milliseconds(200);

}  // namespace

platform::RunResult gitConfigRun(const std::vector<std::string>& args) {
  platform::RunSpec call{
      .program = "git", .out = platform::StreamMode::kCollect, .err = platform::StreamMode::kCollect};
  call.args.reserve(args.size() + 1);
  call.args.push_back("config");
  call.args.insert(call.args.end(), args.begin(), args.end());
  for (int attempt = 1;; ++attempt) {
    auto result = platform::run(call);
    // A held lock is told from other failures by this phrase, so stderr has to be collected; any
    // other failure is returned at once.
    const bool locked = !result.ok() && result.err.find("could not lock config file") != std::string::npos;
    // Five tries make at most four pauses, about 0.8 seconds, before the last locked result is
    // returned as it is.
    if (!locked || attempt == kLockTries) return result;
    std::this_thread::sleep_for(kLockPause);
  }
}

std::vector<std::string> outsideRepository() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view item = *entry;
    const bool repository = item.starts_with("GIT_DIR=") || item.starts_with("GIT_WORK_TREE=") ||
                            item.starts_with("GIT_COMMON_DIR=") || item.starts_with("GIT_CEILING_DIRECTORIES=");
    if (!repository) env.emplace_back(item);
  }
  return env;
}

platform::RunResult lookup(const Lookup& what) {
  std::vector<std::string> env = outsideRepository();
  if (!what.globalFile.empty()) {
    // An inherited entry is dropped first, so that the name stands in the list once and the new
    // value is the one git finds.
    std::erase_if(env, [](const std::string& e) { return e.starts_with("GIT_CONFIG_GLOBAL="); });
    env.push_back("GIT_CONFIG_GLOBAL=" + what.globalFile);
  }
  platform::RunSpec call{.program = "git",
                         .args = {"-C", what.from, "config"},
                         .in = platform::StreamMode::kNull,
                         .out = platform::StreamMode::kCollect,
                         .err = what.err,
                         .timeout = what.timeout,
                         .env = std::move(env)};
  // Asked for one file, as with --global, git follows no includes unless told to.
  if (what.includes) call.args.push_back("--includes");
  call.args.insert(call.args.end(), what.options.begin(), what.options.end());
  call.args.insert(call.args.end(), {"--get", what.key});
  return platform::run(call);
}

platform::Result<std::string> configGet(const std::string& key) {
  auto result = lookup({.key = key, .options = {"--global"}});
  if (!result.ok()) return platform::fail(*result.error);
  return std::string(platform::trimSpace(result.out));
}

std::string globalConfigPath() {
  if (const char* given = std::getenv("GIT_CONFIG_GLOBAL")) return given;
  const std::string home = platform::fs::homeDir();
  if (home.empty()) return {};
  std::string user = platform::fs::join(home, ".gitconfig");
  const char* xdgHome = std::getenv("XDG_CONFIG_HOME");
  std::string xdg = (xdgHome && *xdgHome) ? platform::fs::join(xdgHome, "git/config")
                                          : platform::fs::join(home, ".config/git/config");
  // With neither file readable the answer is still ~/.gitconfig.
  if (::access(user.c_str(), R_OK) != 0 && ::access(xdg.c_str(), R_OK) == 0) return xdg;
  return user;
}

platform::Result<std::optional<std::string>> globalSetting(const std::string& key) {
  auto result = lookup({.key = key, .includes = false, .options = {"--global"}, .err = platform::StreamMode::kCollect});
  if (result.exitCode == 1 && result.err.empty()) return std::optional<std::string>{};
  if (!result.ok()) return platform::fail(result.error->wrap(platform::formatf("failed to read git %s", key)));
  std::string value = std::move(result.out);
  // Only the line feed git adds is taken off; blanks at the end belong to the value.
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return std::optional<std::string>(std::move(value));
}

}  // namespace gitconfig
