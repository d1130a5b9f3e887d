#include "git/apply.hpp"

#include "git/apply_internal.hpp"
#include "git/git_config.hpp"
#include "git/provider_write.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "sshconfig/lock.hpp"
#include "vault/paths.hpp"

namespace git {

namespace {

// A provider without a host alias (one holding only a token or a gh account)
// has no block to write; its key files are written only when it holds a key.
bool hasHostAlias(const ProviderConfig& p) { return !p.sshHost.empty(); }
bool holdsKey(const ProviderConfig& p) { return !p.sshPrivateKey.empty() || !p.sshPublicKey.empty(); }

// The first control character's description, empty if none: git would store
// such a value, but no commit name or e-mail address holds one.
std::string controlIn(const std::string& value) {
  for (unsigned char c : value) {
    if (c == '\n') return "must not contain a line break";
    if (c == '\r') return "must not contain a carriage return";
    if (c == '\0') return "must not contain a NUL byte";
    if (c < 0x20 || c == 0x7f) return "must not contain a control character";
  }
  return {};
}

// How long an apply waits for another one to finish with the SSH
// configuration and the git identity.

}  // namespace

std::string keyFileName(const std::string& profile, const std::string& provider) {
  return platform::formatf("tarn_%s_%s", profile, provider);
}

platform::Result<Paths> defaultPaths() {
  std::string home = platform::fs::homeDir();
  if (home.empty()) return platform::fail("$HOME is not defined");
  std::string sshDir = platform::fs::join(home, ".ssh");
  return Paths{.sshDir = sshDir, .sshConfig = platform::fs::join(sshDir, "config")};
}

platform::Status writeKeys(const Paths& paths, const std::string& profile, const ProviderConfig& provider) {
  std::string privatePath = platform::fs::join(paths.sshDir, keyFileName(profile, provider.provider));
  std::string publicPath = privatePath + ".pub";
  if (auto s = platform::fs::writeFile(privatePath, provider.sshPrivateKey, 0600); !s)
    return platform::fail(s.error().wrap(platform::formatf("failed to write private key to %s", privatePath)));
  if (auto s = platform::fs::writeFile(publicPath, provider.sshPublicKey, 0644); !s)
    return platform::fail(s.error().wrap(platform::formatf("failed to write public key to %s", publicPath)));
  return {};
}

platform::Status setGitConfig(const ProviderConfig& provider) {
  if (!provider.userName.empty()) {
    if (auto s = runGitConfig("user.name", provider.userName); !s) return s;
  }
  if (!provider.userEmail.empty()) {
    if (auto s = runGitConfig("user.email", provider.userEmail); !s) return s;
  }
  return {};
}

platform::Result<std::vector<HostBlock>> checkedBlocks(const Profile& profile) {
  if (profile.providers.empty()) return platform::fail(platform::formatf("profile %s has no providers", profile.name));
  // Names become file names under ~/.ssh and part of each IdentityFile line.
  if (auto s = validateProfileName(profile.name); !s) return platform::fail(s.error());
  for (const auto& provider : profile.providers) {
    if (auto s = validateProviderName(provider.provider); !s) return platform::fail(s.error());
  }
  std::vector<HostBlock> blocks;
  for (const auto& provider : profile.providers) {
    if (!hasHostAlias(provider)) continue;
    auto block = buildHostBlock(profile.name, provider);
    if (!block) return platform::fail(block.error());
    blocks.push_back(std::move(*block));
  }
  const ProviderConfig& identity = profile.providers.front();
  for (auto [field, value] : {std::pair{"user_name", &identity.userName}, {"user_email", &identity.userEmail}}) {
    if (auto why = controlIn(*value); !why.empty())
      return platform::fail(
          platform::formatf("invalid %s in %s: %s", field, vault::providerPath(profile.name, identity.provider), why));
  }
  return blocks;
}

platform::Status checkProfile(const Profile& profile) {
  auto blocks = checkedBlocks(profile);
  if (!blocks) return platform::fail(blocks.error());
  return {};
}

platform::Status applyProfile(const Profile& profile, const Paths& paths) {
  // Everything is checked before anything is written.
  auto blocks = checkedBlocks(profile);
  if (!blocks) return platform::fail(blocks.error());
  if (auto s = platform::fs::mkdirAll(paths.sshDir, 0700); !s)
    return platform::fail(s.error().wrap("failed to ensure ssh dir"));
  // One apply at a time: the configuration is read, edited and written back,
  // and the git identity is two settings that belong together.
  auto lock = sshconfig::lock(paths.sshConfig);
  if (!lock) return platform::fail(lock.error().wrap("failed to lock SSH config"));
  auto block = blocks->begin();
  for (const auto& provider : profile.providers) {
    if (hasHostAlias(provider) || holdsKey(provider)) {
      if (auto s = writeKeys(paths, profile.name, provider); !s) return s;
    }
    if (hasHostAlias(provider)) {
      if (auto s = upsertSSHConfig(paths.sshConfig, *block++); !s) return s;
    }
  }
  return setGitConfig(profile.providers.front());
}

}  // namespace git
