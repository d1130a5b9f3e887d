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
  std::string sshUser;        // "ssh_user": the SSH login, "git" when empty
  std::string sshKeyType;     // "ssh_key_type"
  std::string sshPrivateKey;  // "ssh_private_key"
  std::string sshPublicKey;   // "ssh_public_key"
  std::string pat;            // "pat"
  std::string ghUsername;     // "gh_username"
  // The names of the secret's other fields, in name order: kept by no one,
  // but worth showing to a user who asks what is stored.
  std::vector<std::string> otherFields;
};

struct Profile {
  std::string name;
  std::vector<ProviderConfig> providers;
};

// The profiles folder's entries as listed: one Vault run.
platform::Result<std::vector<std::string>> listProfiles(vault::VaultClient& client);
// Providers whose secret is deleted are left out; a profile with no provider
// left, or a deleted single secret, fails as absent (isNotFound()).
platform::Result<Profile> loadProfile(vault::VaultClient& client, const std::string& name);

struct DeleteOutcome {
  // The server refused to destroy at least one secret, which was deleted
  // instead: its earlier versions stay readable.
  bool versionsKept = false;
};

// Removes every secret of the profile: each listed provider, then a secret at
// the profile's own path (a single-secret profile, or one that was carried
// over into providers). Each is destroyed with all its versions; where the
// server refuses that, it is deleted instead and the outcome says so. Only a
// listing that the client answers with "absent" means the profile has no
// provider folder; any other failed listing fails before anything is deleted.
// The first failing deletion stops the work; earlier ones stay done.
platform::Result<DeleteOutcome> deleteProfile(vault::VaultClient& client, const std::string& name);

}  // namespace git
