#include "git/sync.hpp"

#include <optional>
#include <tuple>

#include "constants/constants.hpp"
#include "git/apply_internal.hpp"
#include "git/names.hpp"
#include "git/profile_internal.hpp"
#include "git/provider_write.hpp"
#include "git/sync_internal.hpp"
#include "gitconfig/run.hpp"
#include "platform/crypto.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "sshconfig/document.hpp"
#include "sshconfig/value.hpp"
#include "vault/paths.hpp"

namespace git {

std::string defaultHost(const std::string& provider) {
  if (provider == "github") return std::string(constants::kGitHubHost);
  if (provider == "gitlab") return std::string(constants::kGitLabHost);
  return provider;
}

std::string detectKeyType(const std::string& key) {
  auto has = [&](std::string_view s) { return key.find(s) != std::string::npos; };
  if (has("BEGIN OPENSSH PRIVATE KEY")) {
    if (has("ssh-ed25519")) return "ed25519";
    if (has("ecdsa")) return "ecdsa";
    return "ed25519";
  }
  if (has("BEGIN RSA PRIVATE KEY")) return "rsa";
  if (has("BEGIN EC PRIVATE KEY")) return "ecdsa";
  if (has("BEGIN DSA PRIVATE KEY")) return "dsa";
  return "unknown";
}

platform::Result<std::optional<SSHHostConfig>> findAppliedBlock(const std::string& configPath,
                                                                const std::string& identityFile,
                                                                const std::vector<std::string>& aliases) {
  auto content = platform::fs::readFileIfExists(configPath);
  if (!content) return platform::fail(content.error().wrap("failed to read SSH config"));
  if (!*content) return std::optional<SSHHostConfig>{};
  const auto document = sshconfig::Document::parse(**content);
  const auto blocks = document.blocks();
  // A Host block of one literal pattern; "Host a b" or a Match block is not
  // one tarn wrote.
  auto single = [&](size_t i) {
    return blocks[i].kind == sshconfig::BlockKind::kHost && blocks[i].patterns.size() == 1;
  };
  std::optional<size_t> found;
  for (size_t i : sshconfig::findBlocksByOption(blocks, "identityfile", identityFile)) {
    if (single(i)) {
      found = i;
      break;
    }
  }
  for (size_t a = 0; !found && a < aliases.size(); ++a) {
    if (aliases[a].empty()) continue;
    auto matches = sshconfig::findHostBlocks(blocks, aliases[a]);
    if (!matches.empty()) found = matches.front();
  }
  if (!found) return std::optional<SSHHostConfig>{};
  const auto& block = blocks[*found];
  SSHHostConfig config{.host = block.patterns.front(), .hostName = "", .user = ""};
  if (const auto* option = block.first("hostname"); option && !option->arguments.empty()) {
    auto hostName = sshconfig::hostNameFromArgument(option->arguments.front(), config.host);
    if (!hostName)
      return platform::fail(hostName.error().wrap(platform::formatf("host %s in SSH config", config.host)));
    config.hostName = std::move(*hostName);
  }
  if (const auto* option = block.first("user"); option && !option->arguments.empty())
    config.user = option->arguments.front();
  return std::optional<SSHHostConfig>(std::move(config));
}

platform::Result<ProviderConfig> readLocalProvider(const std::string& profile, const std::string& provider,
                                                   const Paths& paths, const std::string& storedAlias) {
  if (auto s = validateProfileName(profile); !s) return platform::fail(s.error());
  if (auto s = validateProviderName(provider); !s) return platform::fail(s.error());
  const std::string keyPath = platform::fs::join(paths.sshDir, keyFileName(profile, provider));
  auto privateKey = platform::fs::readFile(keyPath);
  if (!privateKey)
    return platform::fail(privateKey.error().wrap(platform::formatf("failed to read private key %s", keyPath)));
  auto publicKey = platform::fs::readFile(keyPath + ".pub");
  if (!publicKey)
    return platform::fail(publicKey.error().wrap(platform::formatf("failed to read public key %s", keyPath + ".pub")));

  ProviderConfig local;
  local.provider = provider;
  local.userName = gitconfig::configGet("user.name").value_or("");
  local.userEmail = gitconfig::configGet("user.email").value_or("");
  const std::string host = defaultHost(provider);
  local.sshHost = host;
  local.sshHostname = host;
  auto block = findAppliedBlock(paths.sshConfig, "~/.ssh/" + keyFileName(profile, provider),
                                {sshconfig::trimBlanks(storedAlias), host});
  if (!block) return platform::fail(block.error());
  if (*block) {
    local.sshHost = (*block)->host;
    local.sshHostname = (*block)->hostName.empty() ? local.sshHost : (*block)->hostName;
  }
  local.sshKeyType = detectKeyType(*privateKey);
  local.sshPrivateKey = std::move(*privateKey);
  local.sshPublicKey = std::move(*publicKey);
  return local;
}

platform::Status pushProfile(vault::VaultClient& client, const std::string& profile,
                             const std::vector<std::string>& providers, const Paths& paths,
                             const std::string& identityProvider, std::vector<KeptIdentity>* kept) {
  for (const auto& provider : providers) {
    // The block apply wrote is found by its key file; the alias stored in
    // Vault is only a fallback, so it is read second.
    auto local = readLocalProvider(profile, provider, paths, "");
    if (!local)
      return platform::fail(
          local.error().wrap(platform::formatf("failed to read local config for provider %s", provider)));
    bool localFailed = false;  // the machine's side failed, not Vault's
    auto pushed = updateProviderSecret(client, profile, provider, [&](vault::Secret& secret) -> platform::Status {
      auto view = local;
      if (auto stored = secret.find("ssh_host"); stored != secret.end() && view->sshHost == defaultHost(provider)) {
        auto again = readLocalProvider(profile, provider, paths, stored->second);
        if (!again) {
          localFailed = true;
          return platform::fail(
              again.error().wrap(platform::formatf("failed to read local config for provider %s", provider)));
        }
        view = std::move(again);
      }
      if (provider == identityProvider) {
        // An identity setting the machine does not have leaves the stored
        // one as it is: an unset user.name is no reason to blank a profile.
        for (auto [field, key, value] : {std::tuple{"user_name", "user.name", &view->userName},
                                         std::tuple{"user_email", "user.email", &view->userEmail}}) {
          if (!value->empty()) {
            secret[field] = *value;
            continue;
          }
          if (auto stored = secret.find(field); stored != secret.end() && !stored->second.empty() && kept)
            kept->push_back(
                {.provider = provider, .path = vault::providerPath(profile, provider), .field = field, .setting = key});
        }
      }
      secret["ssh_host"] = view->sshHost;
      secret["ssh_hostname"] = view->sshHostname;
      secret["ssh_key_type"] = view->sshKeyType;
      secret["ssh_private_key"] = view->sshPrivateKey;
      secret["ssh_public_key"] = view->sshPublicKey;
      return {};
    });
    if (!pushed) {
      if (localFailed) return pushed;
      return platform::fail(pushed.error().wrap(platform::formatf("failed to push %s", provider)));
    }
  }
  return {};
}

platform::Status pullProfile(vault::VaultClient& client, const std::string& profile, const Paths& paths,
                             const BeforeApply& beforeApply, std::vector<Shadowed>* shadowed,
                             std::vector<IdentityShadowed>* identity) {
  auto loaded = loadProfile(client, profile);
  if (!loaded) return platform::fail(loaded.error());
  return applyProfile(*loaded, paths, beforeApply, shadowed, identity);
}

platform::Result<change::Plan> planPull(vault::VaultClient& client, const std::string& profile, const Paths& paths) {
  auto loaded = loadProfile(client, profile);
  if (!loaded) return platform::fail(loaded.error());
  return planProfile(*loaded, paths);
}

platform::Result<std::vector<StatusDiff>> statusProfile(vault::VaultClient& client, const std::string& profile,
                                                        const Paths& paths, const std::string& identityProvider) {
  auto stored = loadProfile(client, profile);
  if (!stored) return platform::fail(stored.error());
  std::vector<StatusDiff> diffs;
  for (const auto& remote : stored->providers) {
    auto local = readLocalProvider(profile, remote.provider, paths, remote.sshHost);
    if (!local) {
      diffs.push_back({remote.provider, "missing_local", "", "present"});
      continue;
    }
    auto plain = [&](const char* field, const std::string& l, const std::string& r) {
      if (l != r) diffs.push_back({remote.provider, field, l, r});
    };
    auto secret = [&](const char* field, bool differ) {
      if (differ) diffs.push_back({remote.provider, field, "(diff)", "(diff)"});
    };
    // Key texts are compared by digest; a digest that cannot be made is an
    // error, never a silent "same".
    auto hashDiffer = [](const std::string& l, const std::string& r) -> platform::Result<bool> {
      auto hl = platform::crypto::sha256Hex(l);
      if (!hl) return platform::fail(hl.error());
      auto hr = platform::crypto::sha256Hex(r);
      if (!hr) return platform::fail(hr.error());
      return *hl != *hr;
    };
    auto privateDiffer = hashDiffer(local->sshPrivateKey, remote.sshPrivateKey);
    if (!privateDiffer) return platform::fail(privateDiffer.error().wrap("failed to compare keys"));
    auto publicDiffer = hashDiffer(local->sshPublicKey, remote.sshPublicKey);
    if (!publicDiffer) return platform::fail(publicDiffer.error().wrap("failed to compare keys"));
    if (remote.provider == identityProvider) {
      plain("user_name", local->userName, remote.userName);
      plain("user_email", local->userEmail, remote.userEmail);
    }
    // Apply writes alias and host name without surrounding blanks.
    plain("ssh_host", local->sshHost, sshconfig::trimBlanks(remote.sshHost));
    plain("ssh_hostname", local->sshHostname, sshconfig::trimBlanks(remote.sshHostname));
    secret("pat", local->pat != remote.pat);
    secret("ssh_private_key", *privateDiffer);
    secret("ssh_public_key", *publicDiffer);
  }
  return diffs;
}

}  // namespace git
