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
  vault::Secret entry = host.otherOptions;
  entry["host"] = host.host;
  entry["hostname"] = host.hostName;
  entry["user"] = host.user;
  entry["port"] = host.port;
  entry["identityfile"] = host.identityFile;
  return entry;
}

HostBlock hostFromEntry(vault::Secret entry) {
  HostBlock host;
  host.host = field(entry, "host");
  host.hostName = field(entry, "hostname");
  host.user = field(entry, "user");
  host.port = field(entry, "port");
  host.identityFile = field(entry, "identityfile");
  for (const char* named : {"host", "hostname", "user", "port", "identityfile"}) entry.erase(named);
  host.otherOptions = std::move(entry);
  return host;
}

}  // namespace

platform::Status saveToVault(vault::VaultClient& client, const std::string& name, const Snapshot& backup) {
  // A field is handed to `vault kv put` as name=@file, so a name holding "="
  // would be split there and stored as a wrong field with a literal file
  // name as its value. Refuse before anything is written.
  for (const auto& host : backup.sshHosts)
    for (const auto& [keyword, value] : host.otherOptions)
      if (keyword.find('=') != std::string::npos)
        return platform::fail(platform::Error(platform::formatf(
            "failed to save host config: option %q of host %q cannot be stored: a field name cannot contain \"=\"",
            keyword, host.host)));

  vault::Secret identity{{"user.name", backup.gitUserName}, {"user.email", backup.gitUserEmail}};
  if (auto s = client.put(vault::backupIdentityPath(name), identity); !s)
    return platform::fail(s.error().wrap("failed to save git config"));

  for (size_t i = 0; i < backup.sshHosts.size(); ++i) {
    const auto& host = backup.sshHosts[i];
    if (auto s = client.put(vault::backupHostPath(name, i), hostEntry(host)); !s)
      return platform::fail(s.error().wrap("failed to save host config"));
    if (host.identityFile.empty()) continue;
    auto key = backup.sshKeys.find(host.identityFile);
    if (key == backup.sshKeys.end()) continue;
    vault::Secret pair{
        {"private", key->second.privateKey}, {"public", key->second.publicKey}, {"path", host.identityFile}};
    if (auto s = client.put(vault::backupKeyPath(name, i), pair); !s)
      return platform::fail(s.error().wrap("failed to save SSH keys"));
  }

  // Readers stop at the first absent host entry: removing entry n cuts off
  // whatever an earlier, longer backup of this name left behind.
  if (auto s = client.remove(vault::backupHostPath(name, backup.sshHosts.size())); !s)
    return platform::fail(s.error().wrap("failed to save host config"));
  return {};
}

platform::Result<Snapshot> loadFromVault(vault::VaultClient& client, const std::string& name,
                                              const std::function<bool()>& vaultAnswers) {
  Snapshot backup;
  auto identity = client.get(vault::backupIdentityPath(name));
  if (!identity) return platform::fail(identity.error().wrap("failed to load git config"));
  backup.gitUserName = field(*identity, "user.name");
  backup.gitUserEmail = field(*identity, "user.email");

  for (size_t i = 0;; ++i) {
    auto entry = client.get(vault::backupHostPath(name, i));
    if (!entry) {
      // The client reports "absent" and "unreachable or refused" alike; only
      // a Vault that still answers makes this the end of the list.
      bool answers = vaultAnswers ? vaultAnswers() : vault::isLoggedIn();
      if (!answers) return platform::fail(entry.error().wrap("failed to load host config"));
      break;
    }
    if (entry->empty()) break;  // a deleted entry reads back without fields
    backup.sshHosts.push_back(hostFromEntry(std::move(*entry)));
    const auto& host = backup.sshHosts.back();

    if (host.identityFile.empty()) continue;
    auto pair = client.get(vault::backupKeyPath(name, i));
    // A deleted key entry has no fields; it must not become empty key files.
    if (!pair || pair->empty()) continue;
    backup.sshKeys[host.identityFile] = KeyPair{field(*pair, "private"), field(*pair, "public")};
  }
  return backup;
}

}  // namespace backup
