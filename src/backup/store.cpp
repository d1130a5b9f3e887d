#include "backup/store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>

#include "backup/check.hpp"
#include "backup/restore.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"
#include "vault/parallel.hpp"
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
  if (text.size() > 9) return std::nullopt;
  return platform::parseDecimal(text, 999'999'999);
}

HostBlock hostFromEntry(vault::Secret entry) {
  HostBlock host;
  host.host = vault::field(entry, "host");
  host.hostName = vault::field(entry, "hostname");
  host.user = vault::field(entry, "user");
  host.port = vault::field(entry, "port");
  host.identityFile = vault::field(entry, "identityfile");
  for (const char* named : {"host", "hostname", "user", "port", "identityfile"}) entry.erase(named);
  host.otherOptions = std::move(entry);
  return host;
}

// Fields of the pointer entry.
constexpr const char* kFormatField = "format";
constexpr const char* kFormat = "2";
constexpr const char* kGenerationField = "generation";
constexpr const char* kFilesField = "files";
constexpr const char* kKeysField = "keys";

// A generation name as newGeneration makes it: letters, digits and "-", so
// it can only ever address its own folder.
bool isGenerationName(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

platform::Status checkPathField(const std::string& secretPath, const std::string& value) {
  if (value.empty()) return platform::fail(platform::formatf("refused %s: field \"path\" is empty", secretPath));
  if (platform::firstControl(value))
    return platform::fail(platform::formatf("refused %s: field \"path\" holds a control character", secretPath));
  return {};
}

platform::Result<Pointer> parsePointer(const vault::Secret& entry, const std::string& path) {
  auto format = vault::field(entry, kFormatField);
  if (format != kFormat)
    return platform::fail(platform::formatf(
        "refused %s: format %q is not one this version reads (a newer version of tarn wrote it)", path, format));
  Pointer p;
  p.generation = vault::field(entry, kGenerationField);
  if (!isGenerationName(p.generation))
    return platform::fail(
        platform::formatf("refused field %q of %s: %q is not a generation name", kGenerationField, path, p.generation));
  for (auto [name, slot] : {std::pair{kFilesField, &p.files}, std::pair{kKeysField, &p.keys}}) {
    auto count = parseCount(vault::field(entry, name));
    if (!count)
      return platform::fail(
          platform::formatf("refused field %q of %s: %q is not a number", name, path, vault::field(entry, name)));
    *slot = *count;
  }
  p.gitUserName = vault::field(entry, "user.name");
  p.gitUserEmail = vault::field(entry, "user.email");
  return p;
}

// An entry a pointer counts: it must be there.
platform::Result<vault::Secret> getCounted(vault::VaultClient& client, const std::string& path) {
  auto entry = client.get(path);
  if (!entry) {
    if (entry.error().isNotFound())
      return platform::fail(platform::formatf("the backup is incomplete: %s is missing", path));
    return platform::fail(entry.error());
  }
  return std::move(*entry);
}

// The earlier layout in the form a restore writes: the stored text of the
// configuration, or one made from the host blocks, and the key pairs.
void convertLegacy(Snapshot& backup) {
  backup.configFiles = {
      ConfigFile{kMainConfigPath, backup.sshConfigText ? *backup.sshConfigText : restoredSSHConfig(backup)}};
  backup.keyFiles.clear();
  for (const auto& [identityFile, pair] : backup.sshKeys)
    backup.keyFiles.push_back(KeyFile{identityFile, pair.privateKey, pair.publicKey});
}

}  // namespace

platform::Result<Snapshot> loadLegacy(vault::VaultClient& client, const std::string& name) {
  Snapshot backup;
  std::string identityPath = vault::backupIdentityPath(name);
  // Without a pointer or an identity entry there is no backup of the name:
  // the client's "No value found" is the answer, not a failure to show.
  auto identity = client.getQuiet(identityPath);
  if (!identity) {
    if (identity.error().isNotFound())
      return platform::fail(
          platform::Error(platform::formatf("no backup named %q", name), platform::ErrorKind::kNotFound));
    return platform::fail(identity.error().wrap("failed to load git config"));
  }
  backup.gitUserName = vault::field(*identity, "user.name");
  backup.gitUserEmail = vault::field(*identity, "user.email");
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
    auto entry = client.getQuiet(hostPath);  // the first absent one ends the list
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
    auto pair = client.getQuiet(vault::backupKeyPath(name, i));
    if (!pair) {
      if (pair.error().isNotFound()) continue;  // the block simply has no key pair
      return platform::fail(pair.error().wrap("failed to load SSH keys"));
    }
    // A deleted key entry has no fields; it must not become empty key files.
    if (pair->empty()) continue;
    backup.sshKeys[stored.identityFile] = KeyPair{vault::field(*pair, "private"), vault::field(*pair, "public")};
  }
  return backup;
}

std::string newGeneration() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::random_device random;
  std::string name = std::string(stamp) + "-";
  platform::appendHex(name, random(), 8);
  return name;
}

std::vector<std::pair<std::string, vault::Secret>> generationEntries(const std::string& name,
                                                                     const std::string& generation,
                                                                     const Snapshot& backup) {
  std::vector<std::pair<std::string, vault::Secret>> entries;
  for (size_t i = 0; i < backup.configFiles.size(); ++i) {
    const auto& file = backup.configFiles[i];
    entries.emplace_back(vault::backupFilePath(name, generation, i),
                         vault::Secret{{"path", file.path}, {"text", file.text}});
  }
  for (size_t i = 0; i < backup.keyFiles.size(); ++i) {
    const auto& key = backup.keyFiles[i];
    vault::Secret entry{{"path", key.path}};
    if (key.privateKey) entry["private"] = *key.privateKey;
    if (key.publicKey) entry["public"] = *key.publicKey;
    entries.emplace_back(vault::backupKeyFilePath(name, generation, i), std::move(entry));
  }
  return entries;
}

namespace {

// Removes one entry for good: every version, so no copy of a private key
// stays readable. A store whose policy refuses that has the latest version
// deleted instead.
platform::Status removeEntry(vault::VaultClient& client, const std::string& path, bool* onlyDeleted = nullptr) {
  auto s = client.destroy(path);
  if (!s && s.error().kind == platform::ErrorKind::kDenied) {
    s = client.remove(path);
    if (s && onlyDeleted) *onlyDeleted = true;
  }
  return s;
}

// The names listed in a folder, without the folder mark; an absent folder is empty.
platform::Result<std::vector<std::string>> listNames(vault::VaultClient& client, const std::string& path) {
  auto names = client.listQuiet(path);
  if (!names) {
    if (names.error().isNotFound()) return std::vector<std::string>{};
    return platform::fail(names.error());
  }
  std::vector<std::string> out;
  for (auto& name : *names) {
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

// The two folders of a generation's entries.
constexpr const char* kEntryKinds[] = {"files", "keys"};

// The entries of one kind of one generation, as listed when asked.
struct EntryListing {
  std::vector<std::string> paths;
  std::optional<platform::Error> error;
};

EntryListing listEntries(vault::VaultClient& client, const std::string& name, const std::string& generation,
                         const char* kind) {
  const std::string folder = vault::backupGenerationsPath(name) + "/" + generation + "/" + kind;
  auto entries = listNames(client, folder);
  if (!entries) return {.paths = {}, .error = entries.error()};
  EntryListing listed;
  for (const auto& entry : *entries) listed.paths.push_back(folder + "/" + entry);
  return listed;
}

// A generation this backup replaces, with the listings of its entries:
// files, then keys (as kEntryKinds).
struct Replaced {
  std::string generation;
  EntryListing listed[2];
};

// Every entry of one replaced generation (files, then keys), or the first
// listing's failure.
platform::Result<std::vector<std::string>> generationPaths(const Replaced& r) {
  std::vector<std::string> paths;
  for (const EntryListing& listed : r.listed) {
    if (listed.error) return platform::fail(*listed.error);
    paths.insert(paths.end(), listed.paths.begin(), listed.paths.end());
  }
  return paths;
}

// The start of a generation, from the time its name begins with, in
// seconds; none for a name not made by newGeneration.
std::optional<std::time_t> generationStart(const std::string& generation) {
  std::tm utc{};
  const char* end = strptime(generation.c_str(), "%Y%m%dT%H%M%SZ-", &utc);
  if (!end) return std::nullopt;
  return timegm(&utc);
}

// Whether the backup that writes `generation` may still be running while
// the one writing `ours` is: their starts are less than an hour apart
// (either way: the clocks of two machines may differ). No backup takes
// that long.
bool mayBeRunning(const std::string& generation, const std::string& ours) {
  auto theirs = generationStart(generation);
  auto mine = generationStart(ours);
  return theirs && mine && std::abs(*mine - *theirs) < 3600;
}

// How the first entry of a replaced generation went; it decides the rest.
enum class FirstRemoval {
  kSkip,       // nothing listed, or an earlier backup already deleted it
  kDestroyed,  // destroyed: so are the others
  kDenied,     // the policy refuses destroying: the others are only deleted
  kFailed,     // any other failure: the others are still tried
};

// Removes the replaced generations for good, from the listings of their
// entries. Each is tried once: its first
// entry is destroyed, and when the policy refuses that, every entry of it is
// deleted instead (its versions stay on the server) without asking again.
// A generation other than `replaced` (the one "current" named until now)
// whose first entry already reads as deleted was handled so by an earlier
// backup and is left alone. Failures go to `warnings`; true when a
// generation was only deleted.
bool removeGenerations(vault::VaultClient& client, const std::vector<Replaced>& stale, const std::string& replaced,
                       size_t runs, std::vector<std::string>* warnings) {
  std::vector<std::vector<std::string>> paths(stale.size());
  std::vector<FirstRemoval> first(stale.size(), FirstRemoval::kSkip);
  std::vector<std::optional<std::string>> failed(stale.size());
  (void)vault::runIndependent(stale.size(), runs + stale.size(), vault::Activity::kDeleting,
                              [&](size_t g) -> platform::Status {
                                auto entries = generationPaths(stale[g]);
                                if (!entries) {
                                  failed[g] = platform::formatf("%v", entries.error());
                                  return {};
                                }
                                paths[g] = std::move(*entries);
                                if (paths[g].empty()) return {};
                                if (stale[g].generation != replaced) {
                                  auto probe = client.getQuiet(paths[g].front());
                                  if ((probe && probe->empty()) || (!probe && probe.error().isNotFound())) return {};
                                }
                                auto s = client.destroy(paths[g].front());
                                if (s) {
                                  first[g] = FirstRemoval::kDestroyed;
                                } else if (s.error().kind == platform::ErrorKind::kDenied) {
                                  first[g] = FirstRemoval::kDenied;
                                  if (auto r = client.remove(paths[g].front()); !r)
                                    failed[g] = platform::formatf("%v", r.error());
                                } else {
                                  first[g] = FirstRemoval::kFailed;
                                  failed[g] = platform::formatf("%v", s.error());
                                }
                                return {};
                              });
  // The other entries, side by side.
  std::vector<std::pair<size_t, std::string>> rest;
  for (size_t g = 0; g < stale.size(); ++g)
    if (first[g] != FirstRemoval::kSkip)
      for (size_t i = 1; i < paths[g].size(); ++i) rest.emplace_back(g, paths[g][i]);
  std::vector<std::optional<std::string>> restFailed(rest.size());
  std::vector<char> restKept(rest.size(), 0);
  (void)vault::runIndependent(
      rest.size(), runs + stale.size() + rest.size(), vault::Activity::kDeleting, [&](size_t i) -> platform::Status {
        const auto& [g, path] = rest[i];
        bool onlyDeleted = false;
        auto s = first[g] == FirstRemoval::kDenied ? client.remove(path) : removeEntry(client, path, &onlyDeleted);
        if (!s) restFailed[i] = platform::formatf("%v", s.error());
        restKept[i] = onlyDeleted;
        return {};  // a leftover entry is a warning; the others are still removed
      });
  bool kept = false;
  for (auto f : first) kept = kept || f == FirstRemoval::kDenied;
  for (char k : restKept) kept = kept || k;
  if (warnings) {
    for (auto& w : failed)
      if (w) warnings->push_back(std::move(*w));
    for (auto& w : restFailed)
      if (w) warnings->push_back(std::move(*w));
  }
  return kept;
}

}  // namespace

platform::Status saveToVault(vault::VaultClient& client, const std::string& name, const Snapshot& backup,
                             std::vector<std::string>* warnings, bool* generationsKept) {
  const std::string pointerPath = vault::backupPointerPath(name);
  const std::string generation = newGeneration();
  const auto entries = generationEntries(name, generation, backup);

  // The pointer's version, for the check-and-set of the switch, and the
  // generations there before any entry of this one is written. Each of them
  // belongs to the backup this one replaces, to a backup that was stopped
  // before its switch, or to one running now that read the pointer before
  // this one switches, whose own switch will therefore fail: once this
  // backup is the current one, none of them is of use to anyone.
  auto previous = client.getVersioned(pointerPath);
  if (!previous) return platform::fail(previous.error().wrap("failed to read the current backup"));
  auto before = listNames(client, vault::backupGenerationsPath(name));
  if (!before) return platform::fail(before.error().wrap("failed to read the current backup"));

  std::vector<Replaced> stale;
  for (const auto& g : *before)
    if (g != generation && isGenerationName(g)) stale.push_back({.generation = g, .listed = {}});

  // The login check, the two reads, the listings of the replaced
  // generations and the switch beside the entries; the count of the
  // deletions is not known before the listings.
  const size_t runs = 4 + entries.size() + 2 * stale.size();
  std::vector<char> written(entries.size(), 0);
  auto removeWritten = [&] {
    for (size_t j = 0; j < entries.size(); ++j)
      if (written[j]) (void)removeEntry(client, entries[j].first);
  };
  // The entries are written, and the replaced generations' entries listed
  // (for their removal once this backup is current), side by side. A backup
  // of the same name running now may still add entries to its generation
  // after the listing: its switch then fails, and it removes what it wrote.
  auto status = vault::runIndependent(entries.size() + 2 * stale.size(), runs, vault::Activity::kUploading,
                                      [&](size_t i) -> platform::Status {
                                        if (i >= entries.size()) {
                                          const size_t l = i - entries.size();
                                          Replaced& r = stale[l / 2];
                                          r.listed[l % 2] = listEntries(client, name, r.generation, kEntryKinds[l % 2]);
                                          return {};
                                        }
                                        auto s = client.put(entries[i].first, entries[i].second);
                                        if (s) written[i] = 1;
                                        return s;
                                      });
  if (!status) {
    // Entries after the failed run may have been written by then too; none
    // of them is visible to a restore, as no pointer names their generation.
    removeWritten();
    return platform::fail(status.error().wrap("failed to save backup"));
  }

  // The commit point: from this write on, the new generation is the backup.
  // It is made only over the pointer read above, so of two backups of one
  // name at once, exactly one becomes current; the other removes what it wrote.
  vault::Secret pointer{{kFormatField, kFormat},
                        {kGenerationField, generation},
                        {kFilesField, std::to_string(backup.configFiles.size())},
                        {kKeysField, std::to_string(backup.keyFiles.size())},
                        {"user.name", backup.gitUserName},
                        {"user.email", backup.gitUserEmail}};
  if (auto s = client.putChecked(pointerPath, pointer, previous->version); !s) {
    if (s.error().kind == platform::ErrorKind::kConflict) {
      removeWritten();
      return platform::fail(platform::formatf(
          "failed to save backup: another backup named %q was saved at the same time; this one was not kept", name));
    }
    // The write may still have reached the server: what this backup wrote
    // stays, for the next backup of the name to remove if it is not current.
    return platform::fail(s.error().wrap("failed to save backup"));
  }

  const std::string replaced = previous->exists ? vault::field(previous->data, kGenerationField) : std::string();
  // A version 1 mount has no check-and-set: a backup of the name running now
  // switches too, maybe after this one, and its generation is then the
  // backup. Such a generation is left for a later backup to remove.
  auto running = [&](const Replaced& r) { return r.generation != replaced && mayBeRunning(r.generation, generation); };
  if (std::ranges::any_of(stale, running)) {
    auto version = client.kvVersion(pointerPath);
    if (!version || *version == vault::KvVersion::kV1) std::erase_if(stale, running);
  }
  if (auto kept = removeGenerations(client, stale, replaced, runs, warnings); kept && generationsKept)
    *generationsKept = true;
  return {};
}

platform::Result<Snapshot> loadFromVault(vault::VaultClient& client, const std::string& name) {
  const std::string pointerPath = vault::backupPointerPath(name);
  auto entry = client.getQuiet(pointerPath);
  if (!entry) {
    if (!entry.error().isNotFound()) return platform::fail(entry.error().wrap("failed to load backup"));
    auto legacy = loadLegacy(client, name);
    if (!legacy) return legacy;
    convertLegacy(*legacy);
    return legacy;
  }
  auto pointer = parsePointer(*entry, pointerPath);
  if (!pointer) return platform::fail(pointer.error().wrap("failed to load backup"));

  Snapshot backup{.gitUserName = pointer->gitUserName, .gitUserEmail = pointer->gitUserEmail};
  // Independent reads of the entries the pointer counts, side by side; each
  // is checked as it is read, so a refused entry ends the reading there.
  const size_t count = pointer->files + pointer->keys;
  std::vector<std::optional<ConfigFile>> files(pointer->files);
  std::vector<std::optional<KeyFile>> keys(pointer->keys);
  auto readEntry = [&](size_t i) -> platform::Status {
    if (i < pointer->files) {
      std::string path = vault::backupFilePath(name, pointer->generation, i);
      auto file = getCounted(client, path);
      if (!file) return platform::fail(file.error().wrap("failed to load backup"));
      ConfigFile stored{vault::field(*file, "path"), vault::field(*file, "text")};
      if (auto s = checkPathField(path, stored.path); !s)
        return platform::fail(s.error().wrap("failed to load backup"));
      if (auto s = checkSSHConfigText(stored.text); !s)
        return platform::fail(s.error().wrap(platform::formatf("refused field \"text\" of %s", path)));
      files[i] = std::move(stored);
      return {};
    }
    std::string path = vault::backupKeyFilePath(name, pointer->generation, i - pointer->files);
    auto key = getCounted(client, path);
    if (!key) return platform::fail(key.error().wrap("failed to load backup"));
    KeyFile stored{.path = vault::field(*key, "path")};
    if (auto s = checkPathField(path, stored.path); !s) return platform::fail(s.error().wrap("failed to load backup"));
    if (auto it = key->find("private"); it != key->end()) stored.privateKey = it->second;
    if (auto it = key->find("public"); it != key->end()) stored.publicKey = it->second;
    keys[i - pointer->files] = std::move(stored);
    return {};
  };
  if (auto s = vault::runIndependent(count, 1 + count, vault::Activity::kReading, readEntry); !s)
    return platform::fail(s.error());
  for (auto& file : files) backup.configFiles.push_back(std::move(*file));
  for (auto& key : keys) backup.keyFiles.push_back(std::move(*key));
  return backup;
}

}  // namespace backup
