// GitHub CLI accounts: each profile may be tied to one of the accounts that
// `gh` knows, through the "gh_username" field of its "github" provider secret.
// Switching makes that account active in `gh` and then applies the profile.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/apply.hpp"
#include "git/profile.hpp"
#include "platform/error.hpp"
#include "vault/kv_client.hpp"

namespace gh {

// One row of `tarn gh list`.
struct ProfileGHInfo {
  std::string profile;
  std::string ghUsername;  // empty when none is set
};

// What `gh auth status` wrote to both streams, in the order written, and the
// run's error (absent on exit status 0).
struct AuthStatus {
  std::string output;
  std::optional<platform::Error> error;
};

// Switches gh to the profile's account, then applies the profile to the
// machine (git::applyProfile, with `beforeApply`, where the undo set is
// saved, and `shadowed`). gh stays switched when applying fails afterwards.
platform::Status switchAccount(vault::VaultClient& client, const std::string& profile,
                               std::vector<git::Shadowed>* shadowed = nullptr,
                               const git::BeforeApply& beforeApply = {});
platform::Status setGHUsername(vault::VaultClient& client, const std::string& profile, const std::string& account);
platform::Status removeGHUsername(vault::VaultClient& client, const std::string& profile);
// Profiles in Vault's order; a profile that cannot be loaded is left out.
platform::Result<std::vector<ProfileGHInfo>> listUsernames(vault::VaultClient& client);
AuthStatus status();

// The account of a loaded profile: "gh_username" of its first "github"
// provider that has a non-empty one; empty when there is none.
std::string accountOf(const git::Profile& profile);

// Runs `gh auth switch --user <account>` with gh's output on our streams.
platform::Status switchAuth(const std::string& account);

}  // namespace gh
