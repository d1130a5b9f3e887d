/*
 * Runs git --version and reads the major and minor number from the first line of its output.
 * gitVersion turns a failed run or a line parseGitVersion rejects into an error.
 */
#include "gitconfig/version.hpp"

#include "platform/format.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace gitconfig {

std::optional<GitVersion> parseGitVersion(std::string_view out) {
  constexpr std::string_view kPrefix = "git version ";
  std::string_view line = platform::trimSpace(out.substr(0, out.find('\n')));
  if (!line.starts_with(kPrefix)) return std::nullopt;
  std::string_view number = line.substr(kPrefix.size());
  // Cut at the first space, then at the dots: "2.39.3 (Apple Git-146)" becomes 2, 39 and 3. Only
  // the first two parts must be numbers, so "3.0.0.windows.1" passes while "2" alone, with no
  // minor, does not.
  auto parts = platform::split(number.substr(0, number.find(' ')), '.');
  if (parts.size() < 2) return std::nullopt;
  auto major = platform::parseDecimal(parts[0], 1000);
  auto minor = platform::parseDecimal(parts[1], 1000);
  if (!major || !minor) return std::nullopt;
  return GitVersion{.major = static_cast<int>(*major), .minor = static_cast<int>(*minor), .text = std::string(line)};
}

platform::Result<GitVersion> gitVersion() {
  auto run = platform::run({.program = "git",
                            .args = {"--version"},
                            .in = platform::StreamMode::kNull,
                            .out = platform::StreamMode::kCollect,
                            .err = platform::StreamMode::kCollect});
  if (!run.ok()) return platform::fail(run.error->wrap("failed to run git --version"));
  auto version = parseGitVersion(run.out);
  if (!version)
    return platform::fail(platform::formatf("git --version printed %q", std::string(platform::trimSpace(run.out))));
  return *version;
}

}  // namespace gitconfig
