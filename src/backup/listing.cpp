#include "backup/listing.hpp"

#include "backup/store.hpp"
#include "platform/text.hpp"
#include "vault/paths.hpp"

namespace backup {

std::optional<std::string> generationTime(std::string_view g) {
  // YYYYMMDDTHHMMSSZ-<random>
  if (g.size() < 17 || g[8] != 'T' || g[15] != 'Z' || g[16] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    if (g[i] < '0' || g[i] > '9') return std::nullopt;
  std::string t;
  t.append(g.substr(0, 4)).append("-").append(g.substr(4, 2)).append("-").append(g.substr(6, 2));
  t.append("T").append(g.substr(9, 2)).append(":").append(g.substr(11, 2)).append(":").append(g.substr(13, 2));
  return t + "Z";
}

platform::Result<std::vector<BackupSummary>> listBackups(vault::VaultClient& client) {
  auto entries = client.listQuiet(vault::backupsFolder());
  if (!entries) {
    if (entries.error().isNotFound()) return std::vector<BackupSummary>{};
    return platform::fail(entries.error());
  }
  std::vector<BackupSummary> backups;
  for (std::string name : *entries) {
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (name.empty()) continue;
    BackupSummary summary{.name = name};
    auto loaded = loadFromVault(client, name);
    if (!loaded) {
      if (loaded.error().isNotFound()) continue;  // a name with no backup under it
      summary.error = loaded.error();
      backups.push_back(std::move(summary));
      continue;
    }
    // The time is the generation's, which the load does not return: read
    // from the pointer again. Without one, the backup is of the earlier layout.
    if (auto pointer = client.getQuiet(vault::backupPointerPath(name)); pointer)
      summary.made = generationTime(vault::field(*pointer, "generation"));
    summary.hosts = hostCount(*loaded);
    summary.keys = loaded->keyFiles.size();
    summary.gitUserName = loaded->gitUserName;
    summary.gitUserEmail = loaded->gitUserEmail;
    backups.push_back(std::move(summary));
  }
  return backups;
}

}  // namespace backup
