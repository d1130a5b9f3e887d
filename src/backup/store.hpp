// Backups in Vault. The backup named N lives under
// secret/tarn-cli/git/profiles/N: "git" holds the identity (and, in its
// fields "ssh_config" and "ssh_hosts", the configuration file's text and the
// number of host entries), "ssh/host-<i>" host block i, and "ssh/keys/<i>"
// the key pair of block i when it names one.
#pragma once

#include <string>

#include "backup/backup.hpp"
#include "platform/error.hpp"
#include "vault/kv_client.hpp"

namespace backup {

// Writes the identity, every host block and its key pair, then deletes the
// host entry after the last block so that a longer earlier backup of the same
// name does not leak its surplus blocks into a restore. An option whose
// keyword holds "=" cannot be a Vault field name: the save then fails before
// anything is written.
platform::Status saveToVault(vault::VaultClient& client, const std::string& name, const Snapshot& backup);

// Reads a whole backup: the identity, then host entries 0 to n-1 when the
// identity stores their number n (each must be there), else host entries 0,
// 1, 2, ... until one is absent (the client says so: Error::isNotFound) or
// deleted (no fields), and
// the key pair of every block that names an identity file (an absent key
// entry leaves the block without one). Any other failed read fails the load,
// so a passing fault never yields a shortened backup. Every entry is checked
// (checkHostBlock, checkSSHConfigText) as it is read; the first one refused
// fails the load with a message naming its secret path and field.
platform::Result<Snapshot> loadFromVault(vault::VaultClient& client, const std::string& name);

}  // namespace backup
