// Values fixed at build time. Everything else reads them from here, never
// from the generated header directly.
#pragma once

#include <string_view>

#include "constants/build_config.hpp"

namespace constants {

inline constexpr std::string_view kAppVersion = build::kVersion;
inline constexpr std::string_view kDefaultVaultAddr = build::kDefaultVaultAddr;
inline constexpr std::string_view kReleaseBaseURL = build::kReleaseBaseUrl;
inline constexpr std::string_view kReleaseRepo = build::kReleaseRepo;
inline constexpr std::string_view kGitHubAPIURL = build::kGithubApiUrl;
inline constexpr std::string_view kGitHubWebURL = build::kGithubWebUrl;
inline constexpr std::string_view kCABundle = build::kCaBundle;
inline constexpr std::string_view kGitHubHost = build::kGithubHost;
inline constexpr std::string_view kGitLabHost = build::kGitlabHost;

}  // namespace constants
