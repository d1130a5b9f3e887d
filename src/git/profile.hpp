// Profiles: named Git identities kept in Vault, one secret per provider under
// secret/tarn-cli/git/<profile>/<provider>, or a single secret at the profile
// path that reads as the provider "github".
#pragma once

#include <string>
#include <vector>

#include "platform/error.hpp"
#include "vault/kv_client.hpp"

namespace git {

struct ProviderConfig {
  std::string provider;
  std::string userName;       // "user_name"
  std::string userEmail;      // "user_email"
  std::string sshHost;        // "ssh_host"
  std::string sshHostname;    // "ssh_hostname"
  std::string sshKeyType;     // "ssh_key_type"
  std::string sshPrivateKey;  // "ssh_private_key"
  std::string sshPublicKey;   // "ssh_public_key"
  std::string pat;            // "pat"
  std::string ghUsername;     // "gh_username"
};

struct Profile {
  std::string name;
  std::vector<ProviderConfig> providers;
};

platform::Result<std::vector<std::string>> listProfiles(vault::VaultClient& client);
// listProfiles without the entries that read as absent: a deleted profile
// keeps its name in the folder's listing. An entry that fails to load for
// another reason stays listed.
platform::Result<std::vector<std::string>> listPresentProfiles(vault::VaultClient& client);
// Providers whose secret is deleted are left out; a profile with no provider
// left, or a deleted single secret, fails as absent (isNotFound()).
platform::Result<Profile> loadProfile(vault::VaultClient& client, const std::string& name);
platform::Status deleteProfile(vault::VaultClient& client, const std::string& name);

}  // namespace git
