#include "git/profile.hpp"

#include <optional>

#include "git/profile_internal.hpp"
#include "platform/format.hpp"
#include "vault/paths.hpp"

namespace git {

namespace {

std::string field(const vault::Secret& secret, const std::string& key) {
  auto it = secret.find(key);
  return it == secret.end() ? std::string() : it->second;
}

std::string withoutTrailingSlashes(std::string entry) {
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  return entry;
}

}  // namespace

ProviderConfig providerFromSecret(const vault::Secret& secret, const std::string& provider) {
  ProviderConfig p;
  p.provider = provider;
  p.userName = field(secret, "user_name");
  p.userEmail = field(secret, "user_email");
  p.sshHost = field(secret, "ssh_host");
  p.sshHostname = field(secret, "ssh_hostname");
  p.sshKeyType = field(secret, "ssh_key_type");
  p.sshPrivateKey = field(secret, "ssh_private_key");
  p.sshPublicKey = field(secret, "ssh_public_key");
  p.pat = field(secret, "pat");
  p.ghUsername = field(secret, "gh_username");
  if (p.sshHostname.empty()) p.sshHostname = p.sshHost;
  // Older secrets keep the token under "<provider>_pat".
  if (p.pat.empty()) {
    if (auto it = secret.find(provider + "_pat"); it != secret.end()) p.pat = it->second;
  }
  return p;
}

platform::Result<ProviderConfig> loadProvider(vault::VaultClient& client, const std::string& path,
                                              const std::string& provider) {
  auto secret = client.get(path);
  if (!secret) return platform::fail(secret.error());
  return providerFromSecret(*secret, provider);
}

platform::Result<std::vector<std::string>> listProfiles(vault::VaultClient& client) {
  auto entries = client.list(std::string(vault::kProfileRoot));
  if (!entries) return platform::fail(entries.error().wrap("failed to list profiles"));
  return *entries;
}

platform::Result<Profile> loadProfile(vault::VaultClient& client, const std::string& name) {
  const std::string path = vault::profilePath(name);
  auto entries = client.list(path);
  if (entries && !entries->empty()) {
    Profile profile{.name = name, .providers = {}};
    std::optional<platform::Error> absent;
    for (const auto& entry : *entries) {
      std::string provider = withoutTrailingSlashes(entry);
      auto loaded = loadProvider(client, path + "/" + provider, provider);
      const bool isFolder = entry.ends_with('/');
      // A deleted provider secret keeps its name in the listing; it is gone.
      if (!loaded && loaded.error().isNotFound() && !isFolder) {
        absent = loaded.error();
        continue;
      }
      if (!loaded) {
        platform::Error e = loaded.error().wrap(platform::formatf("failed to load provider %s", entry));
        // A folder where a provider secret belongs (the backup area is one)
        // is not an absent profile but one that cannot be read as such.
        if (isFolder) e.kind = platform::ErrorKind::Failure;
        return platform::fail(std::move(e));
      }
      profile.providers.push_back(std::move(*loaded));
    }
    if (profile.providers.empty() && absent)
      return platform::fail(absent->wrap(platform::formatf("failed to load profile %s", name)));
    return profile;
  }
  // No provider folder: the profile is a single secret read as "github".
  auto single = loadProvider(client, path, "github");
  if (!single) return platform::fail(single.error().wrap(platform::formatf("failed to load profile %s", name)));
  return Profile{.name = name, .providers = {std::move(*single)}};
}

platform::Result<DeleteOutcome> deleteProfile(vault::VaultClient& client, const std::string& name) {
  const std::string path = vault::profilePath(name);
  auto entries = client.list(path);
  if (!entries && !entries.error().isNotFound())
    return platform::fail(entries.error().wrap(platform::formatf("failed to list providers of profile %s", name)));
  // Providers in the listing's order, then the profile's own path; the
  // error names a provider as listed.
  std::vector<std::pair<std::string, std::string>> targets;
  if (entries)
    for (const auto& entry : *entries) targets.emplace_back(path + "/" + withoutTrailingSlashes(entry), entry);
  targets.emplace_back(path, "");
  DeleteOutcome outcome;
  for (const auto& [target, entry] : targets) {
    auto s = client.destroy(target);
    if (!s && s.error().kind == platform::ErrorKind::Denied) {
      s = client.remove(target);
      if (s) outcome.versionsKept = true;
    }
    if (!s) {
      if (entry.empty()) return platform::fail(s.error().wrap(platform::formatf("failed to delete profile %s", name)));
      return platform::fail(s.error().wrap(platform::formatf("failed to delete provider %s", entry)));
    }
  }
  return outcome;
}

}  // namespace git
