#include "git/profile.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "git/profile_internal.hpp"
#include "platform/format.hpp"
#include "vault/parallel.hpp"
#include "vault/paths.hpp"

namespace git {

namespace {

// The fields a provider secret is read for.
constexpr std::string_view kProviderFields[] = {"user_name", "user_email",   "ssh_host",        "ssh_hostname",
                                                "ssh_user",  "ssh_key_type", "ssh_private_key", "ssh_public_key",
                                                "pat",       "gh_username"};

std::string withoutTrailingSlashes(std::string entry) {
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  return entry;
}

}  // namespace

ProviderConfig providerFromSecret(const vault::Secret& secret, const std::string& provider) {
  ProviderConfig p;
  p.provider = provider;
  p.userName = vault::field(secret, "user_name");
  p.userEmail = vault::field(secret, "user_email");
  p.sshHost = vault::field(secret, "ssh_host");
  p.sshHostname = vault::field(secret, "ssh_hostname");
  p.sshUser = vault::field(secret, "ssh_user");
  p.sshKeyType = vault::field(secret, "ssh_key_type");
  p.sshPrivateKey = vault::field(secret, "ssh_private_key");
  p.sshPublicKey = vault::field(secret, "ssh_public_key");
  p.pat = vault::field(secret, "pat");
  p.ghUsername = vault::field(secret, "gh_username");
  if (p.sshHostname.empty()) p.sshHostname = p.sshHost;
  // Older secrets keep the token under "<provider>_pat".
  if (p.pat.empty()) {
    if (auto it = secret.find(provider + "_pat"); it != secret.end()) p.pat = it->second;
  }
  auto known = [&](const std::string& name) {
    return name == provider + "_pat" ||
           std::ranges::find(kProviderFields, std::string_view(name)) != std::end(kProviderFields);
  };
  for (const auto& entry : secret)
    if (!known(entry.first)) p.otherFields.push_back(entry.first);
  // Another tool's numbers, lists and objects are stored fields too.
  for (const auto& entry : secret.others)
    if (!known(entry.first) && !secret.contains(entry.first)) p.otherFields.push_back(entry.first);
  std::ranges::sort(p.otherFields);
  return p;
}

platform::Result<ProviderConfig> loadProvider(vault::VaultClient& client, const std::string& path,
                                              const std::string& provider) {
  auto secret = client.get(path);
  if (!secret) return platform::fail(secret.error());
  // The fields read here must be strings; any other field is another tool's,
  // left as it is.
  if (auto typed = vault::requireText(*secret, path,
                                      {"user_name", "user_email", "ssh_host", "ssh_hostname", "ssh_user",
                                       "ssh_key_type", "ssh_private_key", "ssh_public_key", "pat", "gh_username"});
      !typed)
    return platform::fail(typed.error());
  if (auto typed = vault::requireText(*secret, path, {provider + "_pat"}); !typed) return platform::fail(typed.error());
  return providerFromSecret(*secret, provider);
}

platform::Result<std::vector<std::string>> listProfiles(vault::VaultClient& client) {
  auto entries = client.listQuiet(std::string(vault::kProfileRoot));
  // No profile stored yet: the client says the folder is absent, which is an
  // empty list, not a failure.
  if (!entries && entries.error().isNotFound()) return std::vector<std::string>{};
  if (!entries) return platform::fail(entries.error().wrap("failed to list profiles"));
  return *entries;
}

platform::Result<Profile> loadProfile(vault::VaultClient& client, const std::string& name) {
  const std::string path = vault::profilePath(name);
  // A profile kept as a single secret has no folder: its absence is an answer.
  auto entries = client.listQuiet(path);
  if (entries && !entries->empty()) {
    // The providers are read side by side. A deleted provider secret keeps
    // its name in the listing; it is gone, and the others are still read.
    // Any other failure ends the reading there, as one after another would.
    std::vector<std::optional<platform::Result<ProviderConfig>>> read(entries->size());
    auto readProvider = [&](size_t i) -> platform::Status {
      const std::string& entry = (*entries)[i];
      std::string provider = withoutTrailingSlashes(entry);
      auto loaded = loadProvider(client, path + "/" + provider, provider);
      const bool stops = !loaded && !(loaded.error().isNotFound() && !entry.ends_with('/'));
      std::optional<platform::Error> error;
      if (stops) error = loaded.error();
      read[i] = std::move(loaded);
      if (error) return platform::fail(std::move(*error));
      return {};
    };
    (void)vault::runIndependent(entries->size(), 2 + entries->size(), vault::Activity::kReading, readProvider);

    Profile profile{.name = name, .providers = {}};
    std::optional<platform::Error> absent;
    for (size_t i = 0; i < entries->size(); ++i) {
      const std::string& entry = (*entries)[i];
      auto& loaded = *read[i];  // every entry up to the first that stops was read
      const bool isFolder = entry.ends_with('/');
      if (!loaded && loaded.error().isNotFound() && !isFolder) {
        absent = loaded.error();
        continue;
      }
      if (!loaded) {
        platform::Error e = loaded.error().wrap(platform::formatf("failed to load provider %s", entry));
        // A folder where a provider secret belongs (the backup area is one)
        // is not an absent profile but one that cannot be read as such.
        if (isFolder) e.kind = platform::ErrorKind::kFailure;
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
  if (!single) {
    // A listing that failed (a policy that refuses it, a server that did not
    // answer) is the reason when there is no single secret either: "not
    // found" would send the user looking for a typo.
    const bool listFailed = !entries && !entries.error().isNotFound();
    const platform::Error& reason = listFailed && single.error().isNotFound() ? entries.error() : single.error();
    return platform::fail(reason.wrap(platform::formatf("failed to load profile %s", name)));
  }
  return Profile{.name = name, .providers = {std::move(*single)}};
}

platform::Result<DeleteOutcome> deleteProfile(vault::VaultClient& client, const std::string& name) {
  const std::string path = vault::profilePath(name);
  auto notFound = [&] {
    return platform::fail(
        platform::Error(platform::formatf("profile '%s' not found", name), platform::ErrorKind::kNotFound));
  };
  // The backups' folder sits where a profile would; it is not one.
  if (name + "/" == vault::kBackupFolderEntry) return notFound();
  auto entries = client.listQuiet(path);
  if (!entries && !entries.error().isNotFound())
    return platform::fail(entries.error().wrap(platform::formatf("failed to list providers of profile %s", name)));
  // A provider is a secret; a folder under the profile is none of tarn's.
  std::vector<std::string> providers;
  if (entries)
    for (const auto& entry : *entries)
      if (!entry.ends_with('/')) providers.push_back(entry);
  if (providers.empty()) {
    // Nothing to delete must not read as a deletion: a typo says so. A
    // secret whose latest version is deleted still has versions to destroy.
    auto own = client.getVersioned(path);
    if (!own) return platform::fail(own.error().wrap(platform::formatf("failed to read profile %s", name)));
    if (!own->exists && own->version == 0) return notFound();
  }
  // Removes one path; a store that refuses to destroy versions has the
  // latest one deleted instead.
  auto removePath = [&](const std::string& target, bool& versionsKept) -> platform::Status {
    auto s = client.destroy(target);
    if (!s && s.error().kind == platform::ErrorKind::kDenied) {
      s = client.remove(target);
      if (s) versionsKept = true;
    }
    return s;
  };
  // The providers and the profile's own path side by side; the error names
  // the first that failed, the providers in the listing's order and as
  // listed, then the profile's own path. Each is a deletion the user asked
  // for: one that fails leaves the profile found, so the command can be run
  // again for what is left.
  std::vector<char> kept(providers.size() + 1, 0);
  auto s = vault::runIndependent(
      providers.size() + 1, 2 + providers.size() + 1, vault::Activity::kDeleting, [&](size_t i) -> platform::Status {
        bool versionsKept = false;
        if (i == providers.size()) {
          auto own = removePath(path, versionsKept);
          kept[i] = versionsKept;
          if (!own) return platform::fail(own.error().wrap(platform::formatf("failed to delete profile %s", name)));
          return {};
        }
        auto removed = removePath(path + "/" + withoutTrailingSlashes(providers[i]), versionsKept);
        kept[i] = versionsKept;
        if (!removed)
          return platform::fail(removed.error().wrap(platform::formatf("failed to delete provider %s", providers[i])));
        return {};
      });
  if (!s) return platform::fail(s.error());
  DeleteOutcome outcome;
  for (char k : kept)
    if (k) outcome.versionsKept = true;
  return outcome;
}

}  // namespace git
