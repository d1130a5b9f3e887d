#include "backup/store.hpp"

#include <optional>

#include "backup/check.hpp"
#include "platform/format.hpp"
#include "vault/paths.hpp"

namespace backup {
namespace {

// The field of the identity entry that holds the configuration file's text.
// It rides in that entry because a put replaces a secret whole: a backup
// written later by a program that does not know the field cannot leave a
// stale text behind for a restore to prefer over its host entries.
constexpr const char* kSSHConfigField = "ssh_config";
// The field of the identity entry that holds the number of host entries, in
// decimal. With it a reader knows where the list ends without relying on a
// read to say "absent"; backups written without it end at the first absent
// host entry.
constexpr const char* kHostCountField = "ssh_hosts";

// A count as the saver writes it: decimal digits, no sign, at most 9 digits.
std::optional<size_t> parseCount(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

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
  if (backup.sshConfigText) identity[kSSHConfigField] = *backup.sshConfigText;
  identity[kHostCountField] = std::to_string(backup.sshHosts.size());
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

platform::Result<Snapshot> loadFromVault(vault::VaultClient& client, const std::string& name) {
  Snapshot backup;
  std::string identityPath = vault::backupIdentityPath(name);
  auto identity = client.get(identityPath);
  if (!identity) return platform::fail(identity.error().wrap("failed to load git config"));
  backup.gitUserName = field(*identity, "user.name");
  backup.gitUserEmail = field(*identity, "user.email");
  if (auto text = identity->find(kSSHConfigField); text != identity->end()) {
    if (auto s = checkSSHConfigText(text->second); !s)
      return platform::fail(s.error().wrap(platform::formatf("refused field %q of %s", kSSHConfigField, identityPath)));
    backup.sshConfigText = text->second;
  }
  std::optional<size_t> count;
  if (auto stored = identity->find(kHostCountField); stored != identity->end()) {
    count = parseCount(stored->second);
    if (!count)
      return platform::fail(platform::formatf("refused field %q of %s: %q is not a number of host entries",
                                              kHostCountField, identityPath, stored->second));
  }

  for (size_t i = 0; !count || i < *count; ++i) {
    std::string hostPath = vault::backupHostPath(name, i);
    auto entry = client.get(hostPath);
    if (!entry) {
      // Without a stored count only an answer that the entry is absent ends
      // the list; any other failure would silently shorten the backup.
      if (!count && entry.error().isNotFound()) break;
      return platform::fail(entry.error().wrap("failed to load host config"));
    }
    if (entry->empty()) {  // a deleted entry reads back without fields
      if (!count) break;
      return platform::fail(platform::formatf("failed to load host config: %s has been deleted", hostPath));
    }
    HostBlock host = hostFromEntry(std::move(*entry));
    if (auto s = checkHostBlock(host); !s)
      return platform::fail(s.error().wrap(platform::formatf("refused host entry %s", hostPath)));
    backup.sshHosts.push_back(std::move(host));
    const auto& stored = backup.sshHosts.back();

    if (stored.identityFile.empty()) continue;
    auto pair = client.get(vault::backupKeyPath(name, i));
    if (!pair) {
      if (pair.error().isNotFound()) continue;  // the block simply has no key pair
      return platform::fail(pair.error().wrap("failed to load SSH keys"));
    }
    // A deleted key entry has no fields; it must not become empty key files.
    if (pair->empty()) continue;
    backup.sshKeys[stored.identityFile] = KeyPair{field(*pair, "private"), field(*pair, "public")};
  }
  return backup;
}

}  // namespace backup
