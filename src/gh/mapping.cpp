// Keeping the profile -> account tie in Vault, and listing it.
#include <string>

#include "gh/gh.hpp"
#include "git/provider_write.hpp"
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
  auto fields = git::beginProviderWrite(client, profile, "github");
  if (!fields) return platform::fail(fields.error());
  (*fields)[kField] = account;
  if (auto put = client.put(vault::ghMappingPath(profile), *fields); !put)
    return platform::fail(put.error().wrap("failed to save gh_username to Vault"));
  return {};
}

platform::Status removeGHUsername(vault::VaultClient& client, const std::string& profile) {
  if (auto ok = git::validateProfileName(profile); !ok) return ok;
  auto fields = client.get(vault::ghMappingPath(profile));
  if (!fields) return platform::fail(fields.error().wrap("profile '" + profile + "' github provider not found"));
  // Present with an empty value still counts as set.
  if (fields->erase(kField) == 0) return platform::fail("profile '" + profile + "' has no gh_username set");
  if (auto put = client.put(vault::ghMappingPath(profile), *fields); !put)
    return platform::fail(put.error().wrap("failed to update Vault"));
  return {};
}

platform::Result<std::vector<ProfileGHInfo>> listGHUsernames(vault::VaultClient& client) {
  auto names = git::listProfiles(client);
  if (!names) return platform::fail(names.error());
  std::vector<ProfileGHInfo> rows;
  for (std::string name : *names) {
    while (!name.empty() && name.back() == '/') name.pop_back();
    // The backup area "profiles/" is listed too; it holds no provider
    // secrets, so it fails to load and drops out here like any broken entry.
    auto loaded = git::loadProfile(client, name);
    if (!loaded) continue;
    rows.push_back({name, accountOf(*loaded)});
  }
  return rows;
}

}  // namespace gh
