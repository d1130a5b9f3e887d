#include "git/git_config.hpp"

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace git {

platform::Status runGitConfig(const std::string& key, const std::string& value) {
  platform::RunSpec call{.program = "git", .args = {"config", "--global", key, value}};
  return platform::run(call).status();
}

platform::Result<std::string> gitConfigGet(const std::string& key) {
  platform::RunSpec call{.program = "git",
                         .args = {"config", "--global", "--get", key},
                         .out = platform::StreamMode::Collect,
                         .err = platform::StreamMode::Null};
  auto result = platform::run(call);
  if (!result.ok()) return platform::fail(*result.error);
  return std::string(platform::trimSpace(result.out));
}

}  // namespace git
