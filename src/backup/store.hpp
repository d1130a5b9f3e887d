// Backups in Vault. The backup named N lives under
// secret/tarn-cli/git/profiles/N:
//   current                      which generation is the backup: fields
//                                "generation", "files", "keys" (their numbers),
//                                "user.name", "user.email", "format"
//   generations/<G>/files/<i>    configuration file i: "path", "text"
//   generations/<G>/keys/<i>     key file i: "path", "private", "public"
// A backup is written as a new generation, entry by entry, and becomes the
// backup in one last write, that of "current". Whatever stops it before, the
// previous generation stays the backup, whole.
//
// Backups written before generations keep "git" (the identity, and in later
// versions "ssh_config" and "ssh_hosts"), "ssh/host-<i>" and "ssh/keys/<i>".
// They are read when there is no "current"; nothing writes them any more, so
// a program that knows only them finds a newer backup absent, or the older
// backup whole.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/backup.hpp"
#include "platform/error.hpp"
#include "vault/kv_client.hpp"

namespace backup {

// The pointer entry as stored.
struct Pointer {
  std::string generation;
  size_t files = 0;
  size_t keys = 0;
  std::string gitUserName;
  std::string gitUserEmail;
};

// The entries of one generation, in writing order: every file, then every key.
std::vector<std::pair<std::string, vault::Secret>> generationEntries(const std::string& name,
                                                                     const std::string& generation,
                                                                     const Snapshot& backup);

// A fresh generation name: the UTC time and a random part
// ("20261215T143605Z-9f3a61c2").
std::string newGeneration();

// Writes the backup as a new generation, then switches "current" to it with
// a check-and-set write over the version read first. A failed entry write
// fails the save with "current" untouched (the entries already written are
// removed, as far as Vault lets them); so does losing the switch to another
// backup of the name made at the same time. Once switched, every generation
// listed before this one's first write (the one replaced, those of backups
// stopped before their switch) is removed, every version of every entry; a
// failure there is added to `warnings` and does not fail the save. Each such
// generation is tried once: where the policy refuses destroying, it is
// deleted instead, its versions stay on the server, `generationsKept` (when
// given) is set, and later backups leave it alone.
platform::Status saveToVault(vault::VaultClient& client, const std::string& name, const Snapshot& backup,
                             std::vector<std::string>* warnings = nullptr, bool* generationsKept = nullptr);

// Reads a whole backup: "current" and every entry it counts, each of which
// must be there (an absent one means the backup is incomplete: an error), or,
// without "current", a backup of the earlier layout (loadLegacy), converted
// to configFiles/keyFiles. Every entry is checked (checkSSHConfigText, the
// key paths) as it is read; the first one refused fails the load with a
// message naming its secret path and field. Any failed read other than
// "current" being absent fails the load.
platform::Result<Snapshot> loadFromVault(vault::VaultClient& client, const std::string& name);

// A backup of the earlier layout: the identity, then host entries 0 to n-1
// when the identity stores their number n (each must be there), else host
// entries 0, 1, 2, ... until one is absent (the client says so:
// Error::isNotFound) or deleted (no fields), and the key pair of every block
// that names an identity file (an absent key entry leaves the block without
// one). Any other failed read fails the load, so a passing fault never yields
// a shortened backup. Fills sshHosts, sshKeys and sshConfigText only.
platform::Result<Snapshot> loadLegacy(vault::VaultClient& client, const std::string& name);

}  // namespace backup
