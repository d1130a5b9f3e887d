// Profiles: named Git identities kept in Vault, one secret per provider under
// secret/tarn-cli/git/<profile>/<provider>, or a single secret at the profile
// path that reads as the provider "github".
#pragma once

#include <string>
#include <vector>

#include "vault/kv_client.hpp"
#include "platform/error.hpp"

namespace git {

struct ProviderConfig {
  std::string Provider;
  std::string UserName;       // "user_name"
  std::string UserEmail;      // "user_email"
  std::string SSHHost;        // "ssh_host"
  std::string SSHHostname;    // "ssh_hostname"
  std::string SSHKeyType;     // "ssh_key_type"
  std::string SSHPrivateKey;  // "ssh_private_key"
  std::string SSHPublicKey;   // "ssh_public_key"
  std::string PAT;            // "pat"
  std::string GHUsername;     // "gh_username"
};

struct Profile {
  std::string Name;
  std::vector<ProviderConfig> Providers;
};

platform::Result<std::vector<std::string>> ListProfiles(vault::VaultClient& client);
platform::Result<Profile> LoadProfile(vault::VaultClient& client, const std::string& name);
platform::Status DeleteProfile(vault::VaultClient& client, const std::string& name);

}  // namespace git
