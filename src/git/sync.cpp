#include "git/sync.hpp"

#include <optional>

#include "constants/constants.hpp"
#include "git/apply_internal.hpp"
#include "git/git_config.hpp"
#include "git/profile_internal.hpp"
#include "vault/paths.hpp"
#include "git/provider_write.hpp"
#include "git/sync_internal.hpp"
#include "platform/crypto.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace git {

std::string defaultHost(const std::string& provider) {
  if (provider == "github") return std::string(constants::GithubHost);
  if (provider == "gitlab") return std::string(constants::GitlabHost);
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

platform::Result<std::string> hash(const std::string& text) { return platform::crypto::sha256Hex(text); }

platform::Result<SSHHostConfig> parseSSHConfigHost(const std::string& configPath, const std::string& host) {
  auto content = platform::fs::readFile(configPath);
  if (!content) return platform::fail(content.error());
  std::optional<SSHHostConfig> found;
  bool open = false;
  for (const auto& raw : platform::split(*content, '\n')) {
    std::string_view line = platform::trimSpace(raw);
    if (line.empty() || line.front() == '#') continue;
    if (platform::startsWith(line, "Host ")) {
      std::string_view pattern = platform::trimSpace(line.substr(5));
      open = pattern == host;
      if (open) found = SSHHostConfig{.host = std::string(pattern), .hostName = "", .user = ""};
      continue;
    }
    if (!open) continue;
    auto words = platform::fields(line);
    if (words.size() < 2) continue;
    std::string value = words[1];
    for (size_t i = 2; i < words.size(); ++i) value += " " + words[i];
    std::string keyword = platform::toLower(words[0]);
    if (keyword == "hostname") found->hostName = value;
    else if (keyword == "user") found->user = value;
  }
  if (!found) return platform::fail(platform::formatf("host %s not found in SSH config", host));
  return *found;
}

platform::Result<ProviderConfig> readLocalProvider(const std::string& profile, const std::string& provider,
                                                   const Paths& paths) {
  if (auto s = validateProfileName(profile); !s) return platform::fail(s.error());
  if (auto s = validateProviderName(provider); !s) return platform::fail(s.error());
  const std::string keyPath = platform::fs::join(paths.sshDir, keyFileName(profile, provider));
  auto privateKey = platform::fs::readFile(keyPath);
  if (!privateKey)
    return platform::fail(privateKey.error().wrap(platform::formatf("failed to read private key %s", keyPath)));
  auto publicKey = platform::fs::readFile(keyPath + ".pub");
  if (!publicKey)
    return platform::fail(
        publicKey.error().wrap(platform::formatf("failed to read public key %s", keyPath + ".pub")));

  ProviderConfig local;
  local.provider = provider;
  local.userName = gitConfigGet("user.name").value_or("");
  local.userEmail = gitConfigGet("user.email").value_or("");
  const std::string host = defaultHost(provider);
  local.sshHost = host;
  local.sshHostname = host;
  if (auto block = parseSSHConfigHost(paths.sshConfig, host); block) {
    local.sshHost = block->host;
    if (!block->hostName.empty()) local.sshHostname = block->hostName;
  }
  local.sshKeyType = detectKeyType(*privateKey);
  local.sshPrivateKey = std::move(*privateKey);
  local.sshPublicKey = std::move(*publicKey);
  return local;
}

platform::Status pushProfile(vault::VaultClient& client, const std::string& profile,
                             const std::vector<std::string>& providers, const Paths& paths) {
  for (const auto& provider : providers) {
    auto local = readLocalProvider(profile, provider, paths);
    if (!local)
      return platform::fail(
          local.error().wrap(platform::formatf("failed to read local config for provider %s", provider)));
    auto secret = beginProviderWrite(client, profile, provider);
    if (!secret) return platform::fail(secret.error().wrap(platform::formatf("failed to push %s", provider)));
    (*secret)["user_name"] = local->userName;
    (*secret)["user_email"] = local->userEmail;
    (*secret)["ssh_host"] = local->sshHost;
    (*secret)["ssh_hostname"] = local->sshHostname;
    (*secret)["ssh_key_type"] = local->sshKeyType;
    (*secret)["ssh_private_key"] = local->sshPrivateKey;
    (*secret)["ssh_public_key"] = local->sshPublicKey;
    if (auto s = client.put(vault::providerPath(profile, provider), *secret); !s)
      return platform::fail(s.error().wrap(platform::formatf("failed to push %s", provider)));
  }
  return {};
}

platform::Status pullProfile(vault::VaultClient& client, const std::string& profile, const Paths& paths) {
  auto loaded = loadProfile(client, profile);
  if (!loaded) return platform::fail(loaded.error());
  return applyProfile(*loaded, paths);
}

platform::Result<std::vector<StatusDiff>> statusProfile(vault::VaultClient& client, const std::string& profile,
                                                        const Paths& paths) {
  auto stored = loadProfile(client, profile);
  if (!stored) return platform::fail(stored.error());
  std::vector<StatusDiff> diffs;
  for (const auto& remote : stored->providers) {
    auto local = readLocalProvider(profile, remote.provider, paths);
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
      auto hl = hash(l);
      if (!hl) return platform::fail(hl.error());
      auto hr = hash(r);
      if (!hr) return platform::fail(hr.error());
      return *hl != *hr;
    };
    auto privateDiffer = hashDiffer(local->sshPrivateKey, remote.sshPrivateKey);
    if (!privateDiffer) return platform::fail(privateDiffer.error().wrap("failed to compare keys"));
    auto publicDiffer = hashDiffer(local->sshPublicKey, remote.sshPublicKey);
    if (!publicDiffer) return platform::fail(publicDiffer.error().wrap("failed to compare keys"));
    plain("user_name", local->userName, remote.userName);
    plain("user_email", local->userEmail, remote.userEmail);
    plain("ssh_host", local->sshHost, remote.sshHost);
    plain("ssh_hostname", local->sshHostname, remote.sshHostname);
    secret("pat", local->pat != remote.pat);
    secret("ssh_private_key", *privateDiffer);
    secret("ssh_public_key", *publicDiffer);
  }
  return diffs;
}

}  // namespace git
