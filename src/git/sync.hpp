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

// A stored identity field that a push left as it was, because the machine's
// global setting for it is unset or empty.
struct KeptIdentity {
  std::string provider;
  std::string path;     // the provider's secret
  std::string field;    // "user_name" or "user_email"
  std::string setting;  // "user.name" or "user.email"
};

// Writes each provider's local view (host, keys) into its secret, keeping
// every other stored field. The machine's git identity goes only into the
// secret of `identityProvider` (identityProvider() of identity_owner.hpp;
// empty: none); every other provider keeps its stored name and e-mail. An
// unset or empty local name or e-mail never replaces a stored one: the
// stored value stays and, when it is not empty, is added to `kept`.
platform::Status pushProfile(vault::VaultClient& client, const std::string& profile,
                             const std::vector<std::string>& providers, const Paths& paths,
                             const std::string& identityProvider, std::vector<KeptIdentity>* kept = nullptr);
// Loads the stored profile and applies it (applyProfile, with beforeApply
// and shadowed).
platform::Status pullProfile(vault::VaultClient& client, const std::string& profile, const Paths& paths,
                             const BeforeApply& beforeApply = {}, std::vector<Shadowed>* shadowed = nullptr,
                             std::vector<IdentityShadowed>* identity = nullptr);
// What pullProfile would change (planProfile of the stored profile); only reads.
platform::Result<change::Plan> planPull(vault::VaultClient& client, const std::string& profile, const Paths& paths);
// What push would change: the identity is compared for `identityProvider`
// only, as push writes it.
platform::Result<std::vector<StatusDiff>> statusProfile(vault::VaultClient& client, const std::string& profile,
                                                        const Paths& paths, const std::string& identityProvider);

}  // namespace git
