#include "git/apply.hpp"

#include <optional>

#include "git/apply_internal.hpp"
#include "git/locks.hpp"
#include "git/names.hpp"
#include "gitconfig/identity_record.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/text.hpp"
#include "sshconfig/edit.hpp"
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
  auto c = platform::firstControl(value);
  return c ? std::string(platform::controlRefusal(*c)) : std::string();
}

}  // namespace

std::string keyFileName(const std::string& profile, const std::string& provider) {
  return platform::formatf("tarn_%s_%s", profile, provider);
}

platform::Result<Paths> defaultPaths() {
  std::string home = platform::fs::homeDir();
  if (home.empty()) return platform::fail("$HOME is not defined");
  return Paths{.sshDir = platform::local::sshDir(home), .sshConfig = platform::local::sshConfigPath(home)};
}

namespace {

std::vector<change::FileChange> keyFiles(const Paths& paths, const std::string& profile,
                                         const ProviderConfig& provider) {
  std::string privatePath = platform::fs::join(paths.sshDir, keyFileName(profile, provider.provider));
  std::string publicPath = privatePath + ".pub";
  return {{.path = privatePath,
           .content = provider.sshPrivateKey,
           .mode = 0600,
           .kind = change::FileKind::kPrivateKey,
           .failure = platform::formatf("failed to write private key to %s", privatePath)},
          {.path = publicPath,
           .content = provider.sshPublicKey,
           .mode = 0644,
           .kind = change::FileKind::kPublicKey,
           .failure = platform::formatf("failed to write public key to %s", publicPath)}};
}

void setIdentity(change::Plan& plan, const ProviderConfig& provider) {
  if (!provider.userName.empty()) plan.userName = {.action = change::Setting::Action::kSet, .value = provider.userName};
  if (!provider.userEmail.empty())
    plan.userEmail = {.action = change::Setting::Action::kSet, .value = provider.userEmail};
}

}  // namespace

platform::Status writeKeys(const Paths& paths, const std::string& profile, const ProviderConfig& provider) {
  change::Plan plan;
  for (auto& file : keyFiles(paths, profile, provider)) plan.put(std::move(file));
  return change::execute(plan);
}

platform::Status setGitConfig(const ProviderConfig& provider) {
  change::Plan plan;
  setIdentity(plan, provider);
  return change::execute(plan);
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

platform::Result<change::Plan> planProfile(const Profile& profile, const Paths& paths) {
  auto blocks = checkedBlocks(profile);
  if (!blocks) return platform::fail(blocks.error());
  change::Plan plan;
  std::optional<std::string> config;  // read once, when the first block needs it
  auto block = blocks->begin();
  for (const auto& provider : profile.providers) {
    if (hasHostAlias(provider) || holdsKey(provider)) {
      // A pair without one of its halves would leave a key file empty or
      // the two files out of step: both stay as they are.
      if (!provider.sshPrivateKey.empty() && !provider.sshPublicKey.empty()) {
        for (auto& file : keyFiles(paths, profile.name, provider)) plan.put(std::move(file));
      } else {
        plan.keptKeys.push_back({.path = platform::fs::join(paths.sshDir, keyFileName(profile.name, provider.provider)),
                                 .source = vault::providerPath(profile.name, provider.provider),
                                 .field = provider.sshPrivateKey.empty() ? "ssh_private_key" : "ssh_public_key"});
      }
    }
    if (hasHostAlias(provider)) {
      if (!config) {
        auto read = readSSHConfig(paths.sshConfig);
        if (!read) return platform::fail(read.error());
        config = std::move(*read);
      }
      config = sshconfig::upsertHostBlock(*config, block->alias, block->text);
      ++block;
      plan.put({.path = paths.sshConfig, .content = *config, .mode = 0600});
    }
  }
  setIdentity(plan, profile.providers.front());
  return plan;
}

platform::Status applyProfile(const Profile& profile, const Paths& paths, const BeforeApply& beforeApply,
                              std::vector<Shadowed>* shadowed, std::vector<IdentityShadowed>* identity) {
  // Everything is checked before anything is written.
  if (auto s = checkProfile(profile); !s) return s;
  // One apply at a time: the configuration is read, edited and written back,
  // and the git identity is two settings that belong together.
  auto lock = lockSSHConfig(paths);
  if (!lock) return platform::fail(lock.error());
  auto plan = planProfile(profile, paths);
  if (!plan) return platform::fail(plan.error());
  if (beforeApply) {
    if (auto s = beforeApply(*plan); !s) return s;
  }
  // The record of whose identity is global goes as the identity changes
  // (change::execute) and comes back once it has.
  const bool setsIdentity = plan->userName.action != change::Setting::Action::kKeep ||
                            plan->userEmail.action != change::Setting::Action::kKeep;
  if (auto s = change::execute(*plan); !s) return s;
  if (setsIdentity) {
    const gitconfig::IdentityOwner owner{.profile = profile.name, .provider = profile.providers.front().provider};
    if (auto s = gitconfig::recordIdentityOwner(owner); !s) return s;
  }
  if (shadowed) *shadowed = shadowedSettings(profile, paths);
  if (identity) *identity = identityShadowed(*plan);
  return {};
}

}  // namespace git
