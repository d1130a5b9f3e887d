// Moving a profile between the machine and Vault, and comparing the two.
#pragma once

#include <string>
#include <vector>

#include "git/apply.hpp"
#include "git/profile.hpp"
#include "vault/kv_client.hpp"
#include "platform/error.hpp"

namespace git {

// One field in which the machine and the stored profile differ.
struct StatusDiff {
  std::string Provider;
  std::string Field;   // a Vault field key, or "missing_local"
  std::string Local;   // "(diff)" for the token and the keys
  std::string Remote;  // "(diff)" for the token and the keys; "present" for "missing_local"
};

// Writes each provider's local view (identity, host, keys) into its secret,
// keeping every other stored field.
platform::Status PushProfile(vault::VaultClient& client, const std::string& profile,
                             const std::vector<std::string>& providers, const Paths& paths);
platform::Status PullProfile(vault::VaultClient& client, const std::string& profile, const Paths& paths);
platform::Result<std::vector<StatusDiff>> StatusProfile(vault::VaultClient& client, const std::string& profile,
                                                        const Paths& paths);

}  // namespace git
