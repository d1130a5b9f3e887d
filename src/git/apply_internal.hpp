// The steps of applying a profile, visible to sync and to the tests.
#pragma once

#include <string>

#include "git/apply.hpp"

namespace git {

// "tarn_<profile>_<provider>", the key file name under ~/.ssh.
std::string keyFileName(const std::string& profile, const std::string& provider);

platform::Status writeKeys(const Paths& paths, const std::string& profile, const ProviderConfig& provider);
platform::Status upsertSSHConfig(const std::string& configPath, const std::string& profile,
                                 const ProviderConfig& provider);
std::string removeHostBlock(const std::string& content, const std::string& alias);
std::string sshConfigValue(const std::string& value);
std::string buildHostBlock(const std::string& profile, const ProviderConfig& provider);
platform::Status setGitConfig(const ProviderConfig& provider);

}  // namespace git
