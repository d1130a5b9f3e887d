// The version of the git on PATH, read from `git --version`, for features
// older gits lack (includeIf "hasconfig:" came with git 2.36).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace gitconfig {

struct GitVersion {
  int major = 0;
  int minor = 0;
  std::string text;  // as git printed it, without its line end

  bool atLeast(int wantMajor, int wantMinor) const {
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
  }
};

// "git version 2.39.5" (and vendors' suffixes, "2.39.3 (Apple Git-146)");
// none for other text.
std::optional<GitVersion> parseGitVersion(std::string_view out);

// git --version; an error when git cannot be run or prints something else.
platform::Result<GitVersion> gitVersion();

}  // namespace gitconfig
