#include "git/backup_store.hpp"

#include "platform/format.hpp"
#include "vault/login.hpp"

namespace git {
namespace {

std::string basePath(const std::string& name) { return platform::formatf("secret/tarn-cli/git/profiles/%s", name); }
std::string hostPath(const std::string& base, size_t i) { return platform::formatf("%s/ssh/host-%d", base, i); }
std::string keyPath(const std::string& base, size_t i) { return platform::formatf("%s/ssh/keys/%d", base, i); }

std::string field(const Secret& secret, const std::string& key) {
  auto it = secret.find(key);
  return it == secret.end() ? std::string() : it->second;
}

Secret hostEntry(const BackupSSHHostConfig& host) {
  Secret entry = host.OtherOptions;
  entry["host"] = host.Host;
  entry["hostname"] = host.HostName;
  entry["user"] = host.User;
  entry["port"] = host.Port;
  entry["identityfile"] = host.IdentityFile;
  return entry;
}

BackupSSHHostConfig hostFromEntry(Secret entry) {
  BackupSSHHostConfig host;
  host.Host = field(entry, "host");
  host.HostName = field(entry, "hostname");
  host.User = field(entry, "user");
  host.Port = field(entry, "port");
  host.IdentityFile = field(entry, "identityfile");
  for (const char* named : {"host", "hostname", "user", "port", "identityfile"}) entry.erase(named);
  host.OtherOptions = std::move(entry);
  return host;
}

}  // namespace

platform::Status SaveToVault(VaultClient& client, const std::string& name, const BackupProfile& backup) {
  // A field is handed to `vault kv put` as name=@file, so a name holding "="
  // would be split there and stored as a wrong field with a literal file
  // name as its value. Refuse before anything is written.
  for (const auto& host : backup.SSHHosts)
    for (const auto& [keyword, value] : host.OtherOptions)
      if (keyword.find('=') != std::string::npos)
        return platform::fail(platform::Error(platform::formatf(
            "failed to save host config: option %q of host %q cannot be stored: a field name cannot contain \"=\"",
            keyword, host.Host)));

  std::string base = basePath(name);
  Secret identity{{"user.name", backup.GitUserName}, {"user.email", backup.GitUserEmail}};
  if (auto s = client.Put(base + "/git", identity); !s) return platform::fail(s.error().wrap("failed to save git config"));

  for (size_t i = 0; i < backup.SSHHosts.size(); ++i) {
    const auto& host = backup.SSHHosts[i];
    if (auto s = client.Put(hostPath(base, i), hostEntry(host)); !s)
      return platform::fail(s.error().wrap("failed to save host config"));
    if (host.IdentityFile.empty()) continue;
    auto key = backup.SSHKeys.find(host.IdentityFile);
    if (key == backup.SSHKeys.end()) continue;
    Secret pair{{"private", key->second.PrivateKey}, {"public", key->second.PublicKey}, {"path", host.IdentityFile}};
    if (auto s = client.Put(keyPath(base, i), pair); !s) return platform::fail(s.error().wrap("failed to save SSH keys"));
  }

  // Readers stop at the first absent host entry: removing entry n cuts off
  // whatever an earlier, longer backup of this name left behind.
  if (auto s = client.Delete(hostPath(base, backup.SSHHosts.size())); !s)
    return platform::fail(s.error().wrap("failed to save host config"));
  return {};
}

platform::Result<BackupProfile> LoadFromVault(VaultClient& client, const std::string& name,
                                              const std::function<bool()>& vaultAnswers) {
  std::string base = basePath(name);
  BackupProfile backup;
  auto identity = client.Get(base + "/git");
  if (!identity) return platform::fail(identity.error().wrap("failed to load git config"));
  backup.GitUserName = field(*identity, "user.name");
  backup.GitUserEmail = field(*identity, "user.email");

  for (size_t i = 0;; ++i) {
    auto entry = client.Get(hostPath(base, i));
    if (!entry) {
      // The client reports "absent" and "unreachable or refused" alike; only
      // a Vault that still answers makes this the end of the list.
      bool answers = vaultAnswers ? vaultAnswers() : vault::IsLoggedIn();
      if (!answers) return platform::fail(entry.error().wrap("failed to load host config"));
      break;
    }
    if (entry->empty()) break;  // a deleted entry reads back without fields
    backup.SSHHosts.push_back(hostFromEntry(std::move(*entry)));
    const auto& host = backup.SSHHosts.back();

    if (host.IdentityFile.empty()) continue;
    auto pair = client.Get(keyPath(base, i));
    // A deleted key entry has no fields; it must not become empty key files.
    if (!pair || pair->empty()) continue;
    backup.SSHKeys[host.IdentityFile] = SSHKeyPair{field(*pair, "private"), field(*pair, "public")};
  }
  return backup;
}

}  // namespace git
