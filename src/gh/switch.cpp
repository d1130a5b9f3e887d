// Switching: gh first, then the profile's keys, host blocks and git identity.
#include "gh/gh.hpp"
#include "git/apply.hpp"
#include "git/names.hpp"

namespace gh {

platform::Status switchAccount(vault::VaultClient& client, const std::string& profile,
                               std::vector<git::Shadowed>* shadowed, const git::BeforeApply& beforeApply) {
  // The name becomes part of key-file names under ~/.ssh.
  if (auto ok = git::validateProfileName(profile); !ok) return ok;
  auto loaded = git::loadProfile(client, profile);
  if (!loaded) return platform::fail(loaded.error().wrap("failed to load profile"));
  std::string account = accountOf(*loaded);
  if (account.empty()) return platform::fail("profile '" + profile + "' has no gh_username set for github provider");
  // Refused values leave gh's account as it was too.
  if (auto checked = git::checkProfile(*loaded); !checked)
    return platform::fail(checked.error().wrap("failed to apply profile"));
  if (auto switched = switchAuth(account); !switched)
    return platform::fail(switched.error().wrap("gh auth switch failed"));
  auto paths = git::defaultPaths();
  if (!paths) return platform::fail(paths.error().wrap("failed to resolve paths"));
  if (auto applied = git::applyProfile(*loaded, *paths, beforeApply, shadowed); !applied)
    return platform::fail(applied.error().wrap("failed to apply profile"));
  return {};
}

}  // namespace gh
