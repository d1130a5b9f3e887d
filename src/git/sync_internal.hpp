// The local view of a provider, rebuilt from the machine; visible to tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

// The machine's view of one provider. Its host block is the one whose
// IdentityFile is the provider's key ("~/.ssh/tarn_<profile>_<provider>",
// as apply writes it), else the block of `storedAlias` (the alias kept in
// Vault, may be empty), else the block of defaultHost(provider); with none,
// alias and host name are both defaultHost(provider).
platform::Result<ProviderConfig> readLocalProvider(const std::string& profile, const std::string& provider,
                                                   const Paths& paths, const std::string& storedAlias);
std::string detectKeyType(const std::string& privateKey);
// The first single-pattern Host block whose IdentityFile is `identityFile`,
// else the first block of the first alias in `aliases` that has one; nothing
// when there is none or no file. HostName is read as the client expands it.
platform::Result<std::optional<SSHHostConfig>> findAppliedBlock(const std::string& configPath,
                                                                const std::string& identityFile,
                                                                const std::vector<std::string>& aliases);
std::string defaultHost(const std::string& provider);

}  // namespace git
