// The local view of a provider, rebuilt from the machine; visible to tests.
#pragma once

#include <string>

#include "git/apply.hpp"
#include "git/profile.hpp"
#include "platform/error.hpp"

namespace git {

// What one host block of the SSH configuration says.
struct SSHHostConfig {
  std::string host;
  std::string hostName;
  std::string user;
};

platform::Result<ProviderConfig> readLocalProvider(const std::string& profile, const std::string& provider,
                                                   const Paths& paths);
std::string detectKeyType(const std::string& privateKey);
platform::Result<std::string> hash(const std::string& text);  // SHA-256, lower-case hex
platform::Result<SSHHostConfig> parseSSHConfigHost(const std::string& configPath, const std::string& host);
std::string defaultHost(const std::string& provider);

}  // namespace git
