// The backups kept in Vault, each with what a user picks one by: when it was
// made, how many hosts and keys it holds, whose identity.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "vault/kv_client.hpp"

namespace backup {

struct BackupSummary {
  std::string name;
  // When it was made, "2026-12-15T14:36:05Z", as its generation records it;
  // nothing for a backup of the layout before generations.
  std::optional<std::string> made;
  size_t hosts = 0;
  size_t keys = 0;
  std::string gitUserName;
  std::string gitUserEmail;
  // Why the backup could not be read whole; the counts are then zero.
  std::optional<platform::Error> error;
};

// Every backup under the backup folder, in the listing's order, each read
// whole (loadFromVault) and checked as a restore would. A name that holds no
// backup is left out; a backup that fails to load is listed with its error.
// No backup stored yet is an empty list; a failed listing fails.
platform::Result<std::vector<BackupSummary>> listBackups(vault::VaultClient& client);

// "2026-12-15T14:36:05Z" from a generation name ("20261215T143605Z-9f3a61c2");
// nothing for any other text.
std::optional<std::string> generationTime(std::string_view generation);

}  // namespace backup
