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
bool hasHostAlias(const ProviderConfig& p) { return !p.SSHHost.empty(); }
bool holdsKey(const ProviderConfig& p) { return !p.SSHPrivateKey.empty() || !p.SSHPublicKey.empty(); }

}  // namespace

std::string keyFileName(const std::string& profile, const std::string& provider) {
  return platform::formatf("tarn_%s_%s", profile, provider);
}

platform::Result<Paths> DefaultPaths() {
  std::string home = platform::fs::homeDir();
  if (home.empty()) return platform::fail("$HOME is not defined");
  std::string sshDir = platform::fs::join(home, ".ssh");
  return Paths{.SSHDir = sshDir, .SSHConfig = platform::fs::join(sshDir, "config")};
}

platform::Status writeKeys(const Paths& paths, const std::string& profile, const ProviderConfig& provider) {
  std::string privatePath = platform::fs::join(paths.SSHDir, keyFileName(profile, provider.Provider));
  std::string publicPath = privatePath + ".pub";
  if (auto s = platform::fs::writeFile(privatePath, provider.SSHPrivateKey, 0600); !s)
    return platform::fail(s.error().wrap(platform::formatf("failed to write private key to %s", privatePath)));
  if (auto s = platform::fs::writeFile(publicPath, provider.SSHPublicKey, 0644); !s)
    return platform::fail(s.error().wrap(platform::formatf("failed to write public key to %s", publicPath)));
  return {};
}

platform::Status setGitConfig(const ProviderConfig& provider) {
  if (!provider.UserName.empty()) {
    if (auto s = runGitConfig("user.name", provider.UserName); !s) return s;
  }
  if (!provider.UserEmail.empty()) {
    if (auto s = runGitConfig("user.email", provider.UserEmail); !s) return s;
  }
  return {};
}

platform::Status ApplyProfile(const Profile& profile, const Paths& paths) {
  if (auto s = platform::fs::mkdirAll(paths.SSHDir, 0700); !s)
    return platform::fail(s.error().wrap("failed to ensure ssh dir"));
  if (profile.Providers.empty())
    return platform::fail(platform::formatf("profile %s has no providers", profile.Name));
  // Names become file names under ~/.ssh: check them all before writing any.
  if (auto s = ValidateProfileName(profile.Name); !s) return s;
  for (const auto& provider : profile.Providers) {
    if (auto s = ValidateProviderName(provider.Provider); !s) return s;
  }
  for (const auto& provider : profile.Providers) {
    if (hasHostAlias(provider) || holdsKey(provider)) {
      if (auto s = writeKeys(paths, profile.Name, provider); !s) return s;
    }
    if (hasHostAlias(provider)) {
      if (auto s = upsertSSHConfig(paths.SSHConfig, profile.Name, provider); !s) return s;
    }
  }
  return setGitConfig(profile.Providers.front());
}

}  // namespace git
