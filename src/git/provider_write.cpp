#include "git/provider_write.hpp"

#include "git/profile_internal.hpp"
#include "platform/format.hpp"
#include "vault/paths.hpp"

namespace git {

namespace {

// A name becomes one path segment in Vault, part of a file name in ~/.ssh and
// part of the IdentityFile line of a host block. So it holds only what all
// three carry as written: ASCII letters and digits, '.', '-', '_', and
// non-ASCII bytes (letters of other scripts, in UTF-8); it begins with a
// letter, a digit, '_' or a non-ASCII byte, never with '-' (an option) or
// '.' (a hidden file, ".."). Blanks, quotes, '#', '%', '$', '/', '\\',
// wildcards and control characters are all refused.
bool isSafeSegment(const std::string& name) {
  if (name.empty() || name.front() == '-' || name.front() == '.') return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_' || c >= 0x80;
    if (!ok) return false;
  }
  return true;
}

// The fields stored at path; an empty table only when the client said the
// secret is absent. Any other failed read is the caller's error: starting
// from nothing would overwrite the stored fields with a partial secret.
platform::Result<vault::Secret> readOrEmpty(vault::VaultClient& client, const std::string& path) {
  auto secret = client.get(path);
  if (secret) return secret;
  if (secret.error().isNotFound()) return vault::Secret{};
  return platform::fail(secret.error());
}

}  // namespace

platform::Status validateProfileName(const std::string& name) {
  if (!isSafeSegment(name)) return platform::fail(platform::formatf("invalid profile name %q", name));
  return {};
}

platform::Status validateProviderName(const std::string& name) {
  if (!isSafeSegment(name)) return platform::fail(platform::formatf("invalid provider name %q", name));
  return {};
}

platform::Result<vault::Secret> beginProviderWrite(vault::VaultClient& client, const std::string& profile,
                                                   const std::string& provider) {
  const std::string target = vault::providerPath(profile, provider);
  auto entries = client.list(vault::profilePath(profile));
  if (!entries && !entries.error().isNotFound()) return platform::fail(entries.error());
  if (entries && !entries->empty()) return readOrEmpty(client, target);

  // No provider secret is listed. If the profile is kept as a single secret,
  // the first provider secret would hide it from every reader, so its fields
  // move to "github", the provider it reads as.
  auto single = readOrEmpty(client, vault::profilePath(profile));
  if (!single) return platform::fail(single.error());
  if (single->empty()) return readOrEmpty(client, target);

  const std::string github = vault::providerPath(profile, "github");
  auto existing = readOrEmpty(client, github);
  if (!existing) return platform::fail(existing.error());
  if (!existing->empty()) {
    // "github" exists after all: nothing to carry.
    return provider == "github" ? *existing : readOrEmpty(client, target);
  }
  if (provider == "github") return *single;
  if (auto s = client.put(github, *single); !s)
    return platform::fail(
        s.error().wrap(platform::formatf("failed to carry profile %s over to provider github", profile)));
  return readOrEmpty(client, target);
}

}  // namespace git
