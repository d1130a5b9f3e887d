// Moving a profile between the machine and Vault, and comparing the two.
#pragma once

#include <string>
#include <vector>

#include "git/apply.hpp"
#include "git/profile.hpp"
#include "platform/error.hpp"
#include "vault/kv_client.hpp"

namespace git {

// One field in which the machine and the stored profile differ.
struct StatusDiff {
  std::string provider;
  std::string field;   // a Vault field key, or "missing_local"
  std::string local;   // "(diff)" for the token and the keys
  std::string remote;  // "(diff)" for the token and the keys; "present" for "missing_local"
};

// Writes each provider's local view (identity, host, keys) into its secret,
// keeping every other stored field.
platform::Status pushProfile(vault::VaultClient& client, const std::string& profile,
                             const std::vector<std::string>& providers, const Paths& paths);
// Loads the stored profile and applies it (applyProfile, with beforeApply
// and shadowed).
platform::Status pullProfile(vault::VaultClient& client, const std::string& profile, const Paths& paths,
                             const BeforeApply& beforeApply = {}, std::vector<Shadowed>* shadowed = nullptr);
// What pullProfile would change (planProfile of the stored profile); only reads.
platform::Result<change::Plan> planPull(vault::VaultClient& client, const std::string& profile, const Paths& paths);
platform::Result<std::vector<StatusDiff>> statusProfile(vault::VaultClient& client, const std::string& profile,
                                                        const Paths& paths);

}  // namespace git
