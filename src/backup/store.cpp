#include "backup/store.hpp"

#include "platform/format.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"

namespace backup {
namespace {

std::string field(const vault::Secret& secret, const std::string& key) {
  auto it = secret.find(key);
  return it == secret.end() ? std::string() : it->second;
}

vault::Secret hostEntry(const HostBlock& host) {
  vault::Secret entry = host.OtherOptions;
  entry["host"] = host.Host;
  entry["hostname"] = host.HostName;
  entry["user"] = host.User;
  entry["port"] = host.Port;
  entry["identityfile"] = host.IdentityFile;
  return entry;
}

HostBlock hostFromEntry(vault::Secret entry) {
  HostBlock host;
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

platform::Status saveToVault(vault::VaultClient& client, const std::string& name, const Snapshot& backup) {
  // A field is handed to `vault kv put` as name=@file, so a name holding "="
  // would be split there and stored as a wrong field with a literal file
  // name as its value. Refuse before anything is written.
  for (const auto& host : backup.SSHHosts)
    for (const auto& [keyword, value] : host.OtherOptions)
      if (keyword.find('=') != std::string::npos)
        return platform::fail(platform::Error(platform::formatf(
            "failed to save host config: option %q of host %q cannot be stored: a field name cannot contain \"=\"",
            keyword, host.Host)));

  vault::Secret identity{{"user.name", backup.GitUserName}, {"user.email", backup.GitUserEmail}};
  if (auto s = client.Put(vault::backupIdentityPath(name), identity); !s)
    return platform::fail(s.error().wrap("failed to save git config"));

  for (size_t i = 0; i < backup.SSHHosts.size(); ++i) {
    const auto& host = backup.SSHHosts[i];
    if (auto s = client.Put(vault::backupHostPath(name, i), hostEntry(host)); !s)
      return platform::fail(s.error().wrap("failed to save host config"));
    if (host.IdentityFile.empty()) continue;
    auto key = backup.SSHKeys.find(host.IdentityFile);
    if (key == backup.SSHKeys.end()) continue;
    vault::Secret pair{
        {"private", key->second.PrivateKey}, {"public", key->second.PublicKey}, {"path", host.IdentityFile}};
    if (auto s = client.Put(vault::backupKeyPath(name, i), pair); !s)
      return platform::fail(s.error().wrap("failed to save SSH keys"));
  }

  // Readers stop at the first absent host entry: removing entry n cuts off
  // whatever an earlier, longer backup of this name left behind.
  if (auto s = client.Delete(vault::backupHostPath(name, backup.SSHHosts.size())); !s)
    return platform::fail(s.error().wrap("failed to save host config"));
  return {};
}

platform::Result<Snapshot> loadFromVault(vault::VaultClient& client, const std::string& name,
                                              const std::function<bool()>& vaultAnswers) {
  Snapshot backup;
  auto identity = client.Get(vault::backupIdentityPath(name));
  if (!identity) return platform::fail(identity.error().wrap("failed to load git config"));
  backup.GitUserName = field(*identity, "user.name");
  backup.GitUserEmail = field(*identity, "user.email");

  for (size_t i = 0;; ++i) {
    auto entry = client.Get(vault::backupHostPath(name, i));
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
    auto pair = client.Get(vault::backupKeyPath(name, i));
    // A deleted key entry has no fields; it must not become empty key files.
    if (!pair || pair->empty()) continue;
    backup.SSHKeys[host.IdentityFile] = KeyPair{field(*pair, "private"), field(*pair, "public")};
  }
  return backup;
}

}  // namespace backup
