#include "git/apply.hpp"

#include "git/apply_internal.hpp"
#include "git/git_config.hpp"
#include "git/provider_write.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"

namespace git {

namespace {

// A provider without a host alias (one holding only a token or a gh account)
// has no block to write; its key files are written only when it holds a key.
bool hasHostAlias(const ProviderConfig& p) { return !p.sshHost.empty(); }
bool holdsKey(const ProviderConfig& p) { return !p.sshPrivateKey.empty() || !p.sshPublicKey.empty(); }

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

platform::Status applyProfile(const Profile& profile, const Paths& paths) {
  if (auto s = platform::fs::mkdirAll(paths.sshDir, 0700); !s)
    return platform::fail(s.error().wrap("failed to ensure ssh dir"));
  if (profile.providers.empty())
    return platform::fail(platform::formatf("profile %s has no providers", profile.name));
  // Names become file names under ~/.ssh: check them all before writing any.
  if (auto s = validateProfileName(profile.name); !s) return s;
  for (const auto& provider : profile.providers) {
    if (auto s = validateProviderName(provider.provider); !s) return s;
  }
  for (const auto& provider : profile.providers) {
    if (hasHostAlias(provider) || holdsKey(provider)) {
      if (auto s = writeKeys(paths, profile.name, provider); !s) return s;
    }
    if (hasHostAlias(provider)) {
      if (auto s = upsertSSHConfig(paths.sshConfig, profile.name, provider); !s) return s;
    }
  }
  return setGitConfig(profile.providers.front());
}

}  // namespace git
