// Values fixed at build time. Everything else reads them from here, never
// from the generated header directly.
#pragma once

#include <string_view>

#include "constants/build_config.hpp"

namespace constants {

inline constexpr std::string_view kAppVersion = build::kVersion;
inline constexpr std::string_view DefaultVaultAddr = build::kDefaultVaultAddr;
inline constexpr std::string_view ReleaseBaseUrl = build::kReleaseBaseUrl;
inline constexpr std::string_view ReleaseRepo = build::kReleaseRepo;
inline constexpr std::string_view GithubApiUrl = build::kGithubApiUrl;
inline constexpr std::string_view GithubWebUrl = build::kGithubWebUrl;
inline constexpr std::string_view CaBundle = build::kCaBundle;
inline constexpr std::string_view GithubHost = build::kGithubHost;
inline constexpr std::string_view GitlabHost = build::kGitlabHost;

}  // namespace constants
