// The two runs of the `gh` program. Its standard input is always the null
// device, so it can never stop to ask the user anything.
#include "gh/gh.hpp"
#include "platform/process.hpp"

namespace gh {

platform::Status switchAuth(const std::string& account) {
  auto result = platform::run({.program = "gh", .args = {"auth", "switch", "--user", account}});
  return result.status();
}

AuthStatus status() {
  auto result = platform::run(
      {.program = "gh", .args = {"auth", "status"}, .out = platform::StreamMode::kCollect, .mergeErrIntoOut = true});
  return {std::move(result.out), std::move(result.error)};
}

}  // namespace gh
