#include "git/profile.hpp"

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
  p.Provider = provider;
  p.UserName = field(secret, "user_name");
  p.UserEmail = field(secret, "user_email");
  p.SSHHost = field(secret, "ssh_host");
  p.SSHHostname = field(secret, "ssh_hostname");
  p.SSHKeyType = field(secret, "ssh_key_type");
  p.SSHPrivateKey = field(secret, "ssh_private_key");
  p.SSHPublicKey = field(secret, "ssh_public_key");
  p.PAT = field(secret, "pat");
  p.GHUsername = field(secret, "gh_username");
  if (p.SSHHostname.empty()) p.SSHHostname = p.SSHHost;
  // Older secrets keep the token under "<provider>_pat".
  if (p.PAT.empty()) {
    if (auto it = secret.find(provider + "_pat"); it != secret.end()) p.PAT = it->second;
  }
  return p;
}

platform::Result<ProviderConfig> loadProvider(vault::VaultClient& client, const std::string& path,
                                              const std::string& provider) {
  auto secret = client.Get(path);
  if (!secret) return platform::fail(secret.error());
  return providerFromSecret(*secret, provider);
}

platform::Result<std::vector<std::string>> ListProfiles(vault::VaultClient& client) {
  auto entries = client.List(std::string(vault::kProfileRoot));
  if (!entries) return platform::fail(entries.error().wrap("failed to list profiles"));
  return *entries;
}

platform::Result<Profile> LoadProfile(vault::VaultClient& client, const std::string& name) {
  const std::string path = vault::profilePath(name);
  auto entries = client.List(path);
  if (entries && !entries->empty()) {
    Profile profile{.Name = name, .Providers = {}};
    for (const auto& entry : *entries) {
      std::string provider = withoutTrailingSlashes(entry);
      auto loaded = loadProvider(client, path + "/" + provider, provider);
      if (!loaded) return platform::fail(loaded.error().wrap(platform::formatf("failed to load provider %s", entry)));
      profile.Providers.push_back(std::move(*loaded));
    }
    return profile;
  }
  // No provider folder: the profile is a single secret read as "github".
  auto single = loadProvider(client, path, "github");
  if (!single) return platform::fail(single.error().wrap(platform::formatf("failed to load profile %s", name)));
  return Profile{.Name = name, .Providers = {std::move(*single)}};
}

platform::Status DeleteProfile(vault::VaultClient& client, const std::string& name) {
  const std::string path = vault::profilePath(name);
  auto entries = client.List(path);
  if (!entries || entries->empty()) {
    if (auto s = client.Delete(path); !s)
      return platform::fail(s.error().wrap(platform::formatf("failed to delete profile %s", name)));
    return {};
  }
  for (const auto& entry : *entries) {
    if (auto s = client.Delete(path + "/" + withoutTrailingSlashes(entry)); !s)
      return platform::fail(s.error().wrap(platform::formatf("failed to delete provider %s", entry)));
  }
  return {};
}

}  // namespace git
