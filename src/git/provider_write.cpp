#include "git/provider_write.hpp"

#include "git/profile_internal.hpp"
#include "platform/format.hpp"
#include "vault/kv_update.hpp"
#include "vault/paths.hpp"

namespace git {

namespace {

// One attempt: the fields to start from and the version to write against.
// A conflict while carrying over fails with ErrorKind::kConflict, so the
// whole attempt is made again.
platform::Result<vault::VersionedSecret> startingPoint(vault::VaultClient& client, const std::string& profile,
                                                       const std::string& provider) {
  const std::string target = vault::providerPath(profile, provider);
  auto entries = client.listQuiet(vault::profilePath(profile));  // no folder yet: an answer
  if (!entries && !entries.error().isNotFound()) return platform::fail(entries.error());
  if (entries && !entries->empty()) return client.getVersioned(target);

  // No provider secret is listed. If the profile is kept as a single secret,
  // the first provider secret would hide it from every reader, so its fields
  // move to "github", the provider it reads as.
  auto single = client.getVersioned(vault::profilePath(profile));
  if (!single) return platform::fail(single.error());
  if (!single->exists || (single->data.empty() && single->data.others.empty())) return client.getVersioned(target);

  const std::string github = vault::providerPath(profile, "github");
  auto existing = client.getVersioned(github);
  if (!existing) return platform::fail(existing.error());
  if (existing->exists && !(existing->data.empty() && existing->data.others.empty())) {
    // "github" exists after all: nothing to carry.
    return provider == "github" ? std::move(existing) : client.getVersioned(target);
  }
  if (provider == "github") return vault::VersionedSecret{single->data, existing->version, existing->exists};
  if (auto s = client.putChecked(github, single->data, existing->version); !s) {
    if (s.error().kind == platform::ErrorKind::kConflict) return platform::fail(s.error());
    return platform::fail(
        s.error().wrap(platform::formatf("failed to carry profile %s over to provider github", profile)));
  }
  return client.getVersioned(target);
}

}  // namespace

platform::Status updateProviderSecret(vault::VaultClient& client, const std::string& profile,
                                      const std::string& provider,
                                      const std::function<platform::Status(vault::Secret&)>& change) {
  const std::string target = vault::providerPath(profile, provider);
  return vault::retryOnConflict(target, [&]() -> platform::Status {
    auto start = startingPoint(client, profile, provider);
    if (!start) return platform::fail(start.error());
    if (auto s = change(start->data); !s) return s;
    return client.putChecked(target, start->data, start->version);
  });
}

}  // namespace git
