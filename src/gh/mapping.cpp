// Keeping the profile -> account tie in Vault, and listing it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gh/gh.hpp"
#include "git/names.hpp"
#include "git/provider_write.hpp"
#include "vault/kv_update.hpp"
#include "vault/parallel.hpp"
#include "vault/paths.hpp"

namespace gh {

namespace {
constexpr const char* kField = "gh_username";
}

std::string accountOf(const git::Profile& profile) {
  for (const auto& provider : profile.providers) {
    if (provider.provider == "github" && !provider.ghUsername.empty()) return provider.ghUsername;
  }
  return "";
}

platform::Status setGHUsername(vault::VaultClient& client, const std::string& profile, const std::string& account) {
  if (auto ok = git::validateProfileName(profile); !ok) return ok;
  // Starts from the github secret's fields; a profile still stored as a
  // single secret has its fields carried over, so they are not shadowed.
  auto saved = git::updateProviderSecret(client, profile, "github", [&](vault::Secret& fields) -> platform::Status {
    fields[kField] = account;
    return {};
  });
  if (!saved) return platform::fail(saved.error().wrap("failed to save gh_username to Vault"));
  return {};
}

platform::Status removeGHUsername(vault::VaultClient& client, const std::string& profile) {
  if (auto ok = git::validateProfileName(profile); !ok) return ok;
  // Set aside: the messages of a refused change are not Vault failures.
  std::optional<platform::Error> refused;
  auto updated = vault::updateSecret(
      client, vault::ghMappingPath(profile), [&](vault::VersionedSecret& current) -> platform::Status {
        if (!current.exists) {
          refused = platform::Error("profile '" + profile + "' github provider not found");
        } else if (current.data.erase(kField) == 0) {
          // Present with an empty value still counts as set.
          refused = platform::Error("profile '" + profile + "' has no gh_username set");
        }
        if (refused) return platform::fail(*refused);
        return {};
      });
  if (refused) return platform::fail(*refused);
  if (!updated) return platform::fail(updated.error().wrap("failed to update Vault"));
  return {};
}

platform::Result<std::vector<ProfileGHInfo>> listUsernames(vault::VaultClient& client) {
  auto listed = git::listProfiles(client);
  if (!listed) return platform::fail(listed.error());
  // One row per profile: a profile carried over from a single secret is
  // listed both as "name" and as the folder "name/".
  std::vector<std::string> names;
  for (std::string name : *listed) {
    // The backups live beside the profiles, in a folder of their own: not a profile.
    if (name == vault::kBackupFolderEntry) continue;
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  // Profiles load side by side; none of them can fail the list, so every
  // one is loaded and the rows keep the listing's order.
  std::vector<std::optional<ProfileGHInfo>> found(names.size());
  // The login check and the listing, then at least a listing and a read per profile.
  const size_t runs = 2 + 2 * names.size();
  (void)vault::runIndependent(names.size(), runs, vault::Activity::kReading, [&](size_t i) -> platform::Status {
    const std::string& name = names[i];
    auto loaded = git::loadProfile(client, name);
    if (loaded) found[i] = ProfileGHInfo{name, accountOf(*loaded)};
    return {};
  });
  std::vector<ProfileGHInfo> rows;
  for (auto& row : found)
    if (row) rows.push_back(std::move(*row));
  return rows;
}

}  // namespace gh
