// Backups in Vault. The backup named N lives under
// secret/tarn-cli/git/profiles/N: "git" holds the identity, "ssh/host-<i>"
// host block i, and "ssh/keys/<i>" the key pair of block i when it names one.
#pragma once

#include <functional>
#include <string>

#include "backup/backup.hpp"
#include "vault/kv_client.hpp"
#include "platform/error.hpp"

namespace backup {

// Writes the identity, every host block and its key pair, then deletes the
// host entry after the last block so that a longer earlier backup of the same
// name does not leak its surplus blocks into a restore. An option whose
// keyword holds "=" cannot be a Vault field name: the save then fails before
// anything is written.
platform::Status saveToVault(vault::VaultClient& client, const std::string& name, const Snapshot& backup);

// Reads a backup: host entries 0, 1, 2, ... until one is absent or empty.
// A host entry that cannot be read counts as absent only while Vault is still
// answering (`vaultAnswers`, by default the token check of the login gate);
// otherwise the load fails, so a passing network fault never yields a
// shortened backup.
platform::Result<Snapshot> loadFromVault(vault::VaultClient& client, const std::string& name,
                                              const std::function<bool()>& vaultAnswers = {});

}  // namespace backup
