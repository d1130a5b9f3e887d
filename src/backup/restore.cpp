/*
 * Turns a backup snapshot into files on this machine, first judging and then writing. Judging
 * starts with the configuration files: the accepted texts go into a map, a walk over that map
 * finds which of them the main file reaches, and the key paths the walk meets decide which key
 * entries may follow. An entry that fails a check is recorded as refused and the rest go on; a
 * home that is not absolute, a control character in the identity or a failed walk ends the whole
 * restore. Writing takes the finished plan, turns it into a change plan and carries that out under
 * the configuration's lock.
 */
#include "backup/restore.hpp"

#include <fnmatch.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <set>

#include "backup/config_walk.hpp"
#include "backup/key_text.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/text.hpp"
#include "sshconfig/lock.hpp"

namespace backup {
namespace {

// The path with every symbolic link resolved; nullopt when it cannot be
// resolved (missing, a dangling link, a loop).
std::optional<std::string> realPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

// The path with links resolved in the part of it that exists; the missing
// rest is appended as written. nullopt when the existing part cannot be
// resolved (a dangling link, a loop).
std::optional<std::string> resolvedPath(const std::string& path) {
  // Moves trailing names from `existing` to `rest` until something exists. With only /home/a
  // present, "/home/a/.ssh/id" becomes "/home/a/.ssh" and "id", then "/home/a" and ".ssh/id"; the
  // first part is resolved and the second joined back on.
  std::string existing = path;
  std::string rest;
  struct stat st {};
  // lstat: a dangling link counts as there, and then fails to resolve.
  while (::lstat(existing.c_str(), &st) != 0 && existing != "/") {
    std::string parent = platform::fs::dirName(existing);
    // The root already ends in its slash, so the name starts at 1 there; elsewhere the slash is
    // skipped too: for "/home/a" the parent has 5 characters and the name starts at 6.
    std::string name = existing.substr(parent == "/" ? 1 : parent.size() + 1);
    rest = rest.empty() ? name : name + "/" + rest;
    existing = parent;
  }
  auto real = realPath(existing);
  if (!real) return std::nullopt;
  return rest.empty() ? *real : platform::fs::join(*real, rest);
}

// False for a missing file as well, so a file still to be created is judged by its directory
// alone.
bool isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// `path` (absolute, clean) lies inside `sshDir`, also with links resolved:
// the nearest existing directory above it and each of `files` that is a link.
std::optional<Refusal> outsideReason(const std::string& path, const std::string& sshDir,
                                     const std::vector<std::string>& files) {
  if (path == sshDir || !isWithin(path, sshDir)) return Refusal::kOutside;
  // The directory may not exist yet on a new machine: what exists of both
  // paths is resolved, the rest taken as written.
  auto realDir = resolvedPath(sshDir);
  if (!realDir) return Refusal::kLinkOutside;
  // Just the directory part is resolved here; the last name may be a link of its own, which the
  // loop below judges.
  auto realAncestor = resolvedPath(platform::fs::dirName(path));
  if (!realAncestor || !isWithin(*realAncestor, *realDir)) return Refusal::kLinkOutside;
  for (const std::string& file : files) {
    if (!isLink(file)) continue;
    auto target = realPath(file);
    // A dangling link does not resolve and is refused, since where a write through it would land
    // cannot be checked.
    if (!target || !isWithin(*target, *realDir) || *target == *realDir) return Refusal::kLinkOutside;
  }
  return std::nullopt;
}

// The name of `path` relative to `sshDir`, which it lies in.
std::string nameIn(const std::string& path, const std::string& sshDir) { return path.substr(sshDir.size() + 1); }

// The backup's configuration files as a file source: absolute path -> text.
FileSource storedSource(const std::map<std::string, std::string>& files) {
  // The functions hold a reference to `files`, so the map must outlive the source.
  FileSource source;
  source.read = [&files](const std::string& path) -> platform::Result<std::optional<std::string>> {
    auto it = files.find(path);
    // An absent path is an empty optional, not an error, so a reader can tell a missing file from
    // a failed read.
    if (it == files.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  };
  source.match = [&files](const std::string& pattern) {
    std::vector<std::string> found;
    for (const auto& [path, _] : files)
      if (::fnmatch(pattern.c_str(), path.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0) found.push_back(path);
    return found;
  };
  return source;
}

}  // namespace

// Compares the whole name relative to the SSH directory: "rc" is refused, "keys/rc" is not.
bool isOwnSSHFile(std::string_view name) {
  static constexpr std::string_view kOwn[] = {
      "config", "authorized_keys", "authorized_keys2", "known_hosts", "known_hosts2", "rc", "environment"};
  for (auto own : kOwn)
    if (name == own) return true;
  return false;
}

std::expected<std::string, Refusal> keyPathInside(const std::string& identityFile, const std::string& sshDir) {
  std::string path;
  if (platform::startsWith(identityFile, "~/"))
    path = expandPath(identityFile);
  else if (platform::startsWith(identityFile, "/"))
    path = platform::fs::clean(identityFile);
  else
    return std::unexpected(Refusal::kOutside);
  // The ".pub" neighbour is checked along with the key, whether or not the backup holds a public
  // part, so a link there can refuse the key as well.
  if (auto reason = outsideReason(path, platform::fs::clean(sshDir), {path, path + ".pub"}))
    return std::unexpected(*reason);
  return path;
}

std::string restoredSSHConfig(const Snapshot& backup) {
  std::string text;
  // Skips an unset field, which would otherwise leave a keyword without an argument in the text.
  auto option = [&](const std::string& keyword, const std::string& value) {
    if (!value.empty()) text += "  " + keyword + " " + value + "\n";
  };
  for (const auto& host : backup.sshHosts) {
    text += "Host " + host.host + "\n";
    option("HostName", host.hostName);
    option("User", host.user);
    option("Port", host.port);
    option("IdentityFile", host.identityFile);
    for (const auto& [keyword, value] : host.otherOptions) text += "  " + keyword + " " + value + "\n";
    text += "\n";
  }
  return text;
}

platform::Result<RestorePlan> planRestore(const Snapshot& backup, const std::string& home) {
  if (home.empty() || home.front() != '/')
    return platform::fail(platform::formatf("HOME %q is not an absolute path", home));
  // The identity is shown in the summary and set in git: a control
  // character in it refuses the whole restore.
  for (auto [field, value] : {std::pair{"user.name", &backup.gitUserName}, {"user.email", &backup.gitUserEmail}}) {
    if (auto c = platform::firstControl(*value))
      return platform::fail(
          platform::formatf("invalid %s in the backup: %s", field, std::string(platform::controlRefusal(*c))));
  }
  RestorePlan plan;
  plan.sshDir = platform::local::sshDir(home);
  plan.gitUserName = backup.gitUserName;
  plan.gitUserEmail = backup.gitUserEmail;
  const std::string& sshDir = plan.sshDir;
  const std::string configPath = platform::local::sshConfigPath(home);
  auto refuse = [&](bool isKey, const std::string& subject, Refusal why) {
    plan.refused.push_back({isKey, subject, why});
  };

  // The configuration files that may be written at all.
  std::map<std::string, std::string> stored;    // absolute path -> text
  // Filled from the backup's own entries alone. The empty main file added below stays out of it,
  // so it can never be listed as a refused entry.
  std::map<std::string, std::string> storedAs;  // absolute path -> path as stored
  bool haveMain = false;
  for (const auto& file : backup.configFiles) {
    auto path = absoluteForm(file.path, home);
    if (!path) {
      refuse(false, file.path, Refusal::kOutside);
      continue;
    }
    // The main file must be recognised before the other checks, because "config" is among the
    // names isOwnSSHFile refuses.
    if (*path == configPath) {
      if (haveMain) {
        refuse(false, file.path, Refusal::kDuplicate);
        continue;
      }
      haveMain = true;
    } else {
      if (auto why = outsideReason(*path, sshDir, {*path})) {
        refuse(false, file.path, *why);
        continue;
      }
      // nameIn cuts the directory off by its length, so it may run only after outsideReason has
      // accepted the path.
      if (isOwnSSHFile(nameIn(*path, sshDir))) {
        refuse(false, file.path, Refusal::kOwnFile);
        continue;
      }
      // The first entry wins. Paths are compared in absolute form, so with home /h "~/.ssh/work"
      // and "/h/.ssh/work" are one file.
      if (stored.contains(*path)) {
        refuse(false, file.path, Refusal::kDuplicate);
        continue;
      }
    }
    stored[*path] = file.text;
    storedAs[*path] = file.path;
  }
  // A backup of a machine without a configuration file restores an empty one.
  if (!haveMain) stored[configPath] = "";

  // The walk reads through the map of accepted texts, so an Include that names a refused entry
  // does not find it there, and keys named just in that entry do not count as named.
  auto walk = walkConfig(configPath, home, storedSource(stored));
  if (!walk) return platform::fail(walk.error());
  std::set<std::string> walked;
  for (const auto& file : walk->files) walked.insert(file.path);
  for (const auto& [path, as] : storedAs)
    if (!walked.contains(path)) refuse(false, as, Refusal::kNotIncluded);

  // Every file the restored configuration names as a key, on this machine.
  std::set<std::string> named;
  const std::string user = localUserName();
  for (const auto& line : walk->keyLines) {
    KeyName name = expandKeyName(line.arguments.front(), home, user);
    // A name that does not expand to a path is dropped; a key entry that no other line names is
    // then refused as kNotNamed.
    if (name.kind == KeyName::Kind::kPath) named.insert(name.path);
  }

  // Starts with the configuration files, so that no key entry can overwrite one, and grows with
  // the files of each accepted key.
  std::set<std::string> targets(walked.begin(), walked.end());
  for (const auto& key : backup.keyFiles) {
    auto path = absoluteForm(key.path, home);
    if (!path) {
      refuse(true, key.path, Refusal::kOutside);
      continue;
    }
    // The files this entry would write. A pair takes the path and its ".pub"; a single part,
    // private or public, takes the path exactly as stored.
    std::vector<std::string> files = {*path};
    if (key.privateKey && key.publicKey) files.push_back(*path + ".pub");
    if (auto why = outsideReason(*path, sshDir, files)) {
      refuse(true, key.path, *why);
      continue;
    }
    bool own = false;
    for (const auto& file : files) own = own || isOwnSSHFile(nameIn(file, sshDir));
    if (own) {
      refuse(true, key.path, Refusal::kOwnFile);
      continue;
    }
    // The path itself must be named; the ".pub" file of a pair comes along without being named.
    if (!named.contains(*path)) {
      refuse(true, key.path, Refusal::kNotNamed);
      continue;
    }
    if (key.privateKey && !isPrivateKeyText(*key.privateKey)) {
      refuse(true, key.path, Refusal::kNotPrivateKey);
      continue;
    }
    // Without a public part the entry passes if it has a private one, so an entry with neither is
    // refused here. Past this point at least one part is present, which the dereferences below
    // rely on.
    if (!key.publicKey ? !key.privateKey : !isPublicKeyLine(*key.publicKey)) {
      refuse(true, key.path, Refusal::kNotPublicKey);
      continue;
    }
    bool taken = false;
    // One taken file refuses the whole entry, so a pair is never split. After a pair "id" is
    // accepted, another entry for "id.pub" is a duplicate.
    for (const auto& file : files) taken = taken || targets.contains(file);
    if (taken) {
      refuse(true, key.path, Refusal::kDuplicate);
      continue;
    }
    // Reserved only once every check has passed, so a refused entry does not block a later one for
    // the same file.
    targets.insert(files.begin(), files.end());
    if (key.privateKey) {
      plan.files.push_back({PlannedFile::Kind::kPrivateKey, *path, *key.privateKey, 0600});
      if (key.publicKey) plan.files.push_back({PlannedFile::Kind::kPublicKey, *path + ".pub", *key.publicKey, 0644});
    } else {
      plan.files.push_back({PlannedFile::Kind::kPublicKey, *path, *key.publicKey, 0644});
    }
    // Counts entries, not files: a pair adds two files and one key.
    ++plan.keys;
  }

  for (const auto& file : walk->files) {
    // The main file is among the walked files, so its hosts are counted here although it is
    // planned separately, after the loop.
    plan.hosts += hostBlocksOf(file.text).size();
    if (file.path != configPath) plan.files.push_back({PlannedFile::Kind::kIncluded, file.path, file.text, 0644});
  }
  // The lookup always finds a text: the stored one, or the empty one put in when the backup had
  // none.
  plan.files.push_back({PlannedFile::Kind::kConfig, configPath, stored[configPath], 0644});
  for (const auto& line : walk->commandLines)
    plan.commands.push_back({homeForm(line.file, home), line.number, std::string(platform::trimSpace(line.text))});
  return plan;
}

change::Plan changePlan(const RestorePlan& plan) {
  change::Plan changes;
  changes.identityFirst = true;
  if (!plan.gitUserName.empty())
    changes.userName = {
        .action = change::Setting::Action::kSet, .value = plan.gitUserName, .failure = "failed to set git user.name"};
  if (!plan.gitUserEmail.empty())
    changes.userEmail = {
        .action = change::Setting::Action::kSet, .value = plan.gitUserEmail, .failure = "failed to set git user.email"};
  for (const auto& file : plan.files) {
    change::FileChange entry{.path = file.path, .content = file.bytes, .mode = file.modeWhenNew};
    // Included and main files keep the kind a FileChange starts with and differ only in their
    // failure text.
    switch (file.kind) {
      case PlannedFile::Kind::kPrivateKey:
        entry.kind = change::FileKind::kPrivateKey;
        entry.failure = platform::formatf("failed to write private key %s", file.path);
        break;
      case PlannedFile::Kind::kPublicKey:
        entry.kind = change::FileKind::kPublicKey;
        entry.failure = platform::formatf("failed to write public key %s", file.path);
        break;
      case PlannedFile::Kind::kIncluded:
        entry.failure = platform::formatf("failed to write SSH config %s", file.path);
        break;
      case PlannedFile::Kind::kConfig:
        entry.failure = "failed to write SSH config";
        break;
    }
    changes.put(std::move(entry));
  }
  return changes;
}

platform::Status applyRestore(const RestorePlan& plan, const change::BeforeChange& beforeChange) {
  // Comes before the lock, which is taken on a path inside this directory.
  if (auto s = platform::fs::mkdirAll(plan.sshDir, 0700); !s)
    return platform::fail(s.error().wrap("failed to create .ssh directory"));
  // Held for every write, so that no apply or other restore interleaves.
  auto lock = sshconfig::lock(platform::fs::join(plan.sshDir, "config"));
  if (!lock) return platform::fail(lock.error().wrap("failed to write SSH config"));
  const change::Plan changes = changePlan(plan);
  // Runs with the lock held and sees the very changes that are executed next; if it fails, neither
  // the identity nor any planned file has been touched.
  if (beforeChange) {
    if (auto s = beforeChange(changes); !s) return s;
  }
  return change::execute(changes);
}

// Success means that the plan was carried out, not that every entry was restored: the caller finds
// those left out in the returned plan's `refused`. No beforeChange is passed, so nothing runs
// between taking the lock and the first change.
platform::Result<RestorePlan> restore(const Snapshot& backup) {
  auto plan = planRestore(backup, platform::fs::homeDir());
  if (!plan) return plan;
  if (auto s = applyRestore(*plan); !s) return platform::fail(s.error());
  return plan;
}

}  // namespace backup
