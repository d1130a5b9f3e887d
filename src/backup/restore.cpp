#include "backup/restore.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "git/git_config.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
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

// `path` is `dir` or lies below it; both absolute or both relative, clean.
bool isWithin(std::string_view path, std::string_view dir) {
  if (path == dir) return true;
  if (dir == "/") return platform::startsWith(path, "/");
  return path.size() > dir.size() && platform::startsWith(path, dir) && path[dir.size()] == '/';
}

bool isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

platform::Result<std::string> keyPathInside(const std::string& identityFile, const std::string& sshDir, KeySkip* why) {
  *why = KeySkip::kOutside;
  auto refuse = [&](KeySkip kind) {
    *why = kind;
    return platform::fail(platform::formatf("%q is not a file inside %s", identityFile, sshDir));
  };
  std::string path;
  if (platform::startsWith(identityFile, "~/"))
    path = expandPath(identityFile);
  else if (platform::startsWith(identityFile, "/"))
    path = platform::fs::clean(identityFile);
  else
    return refuse(KeySkip::kOutside);
  std::string lexicalDir = platform::fs::clean(sshDir);
  if (path == lexicalDir || !isWithin(path, lexicalDir)) return refuse(KeySkip::kOutside);

  // The same question with links resolved: the directory the file will be
  // created in (or its nearest existing ancestor) and a link at the file itself.
  auto realDir = realPath(lexicalDir);
  if (!realDir) return refuse(KeySkip::kLinkOutside);
  std::string ancestor = platform::fs::dirName(path);
  while (!platform::fs::exists(ancestor) && ancestor != lexicalDir) ancestor = platform::fs::dirName(ancestor);
  auto realAncestor = realPath(ancestor);
  if (!realAncestor || !isWithin(*realAncestor, *realDir)) return refuse(KeySkip::kLinkOutside);
  for (const std::string& file : {path, path + ".pub"}) {
    if (!isLink(file)) continue;
    auto target = realPath(file);
    if (!target || !isWithin(*target, *realDir) || *target == *realDir) return refuse(KeySkip::kLinkOutside);
  }
  return path;
}

std::string restoredSSHConfig(const Snapshot& backup) {
  std::string text;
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

platform::Result<RestoreOutcome> restore(const Snapshot& backup) {
  RestoreOutcome outcome;
  outcome.sshDir = platform::fs::join(platform::fs::homeDir(), ".ssh");
  const std::string& sshDir = outcome.sshDir;
  if (auto s = platform::fs::mkdirAll(sshDir, 0700); !s)
    return platform::fail(s.error().wrap("failed to create .ssh directory"));

  // Every key's place is settled before anything is written.
  std::vector<std::pair<std::string, const KeyPair*>> keys;
  for (const auto& [identityFile, pair] : backup.sshKeys) {
    KeySkip why;
    auto path = keyPathInside(identityFile, sshDir, &why);
    if (path)
      keys.emplace_back(*path, &pair);
    else
      outcome.skipped.push_back({identityFile, why});
  }

  if (!backup.gitUserName.empty()) {
    if (auto s = git::runGitConfig("user.name", backup.gitUserName); !s)
      return platform::fail(s.error().wrap("failed to set git user.name"));
  }
  if (!backup.gitUserEmail.empty()) {
    if (auto s = git::runGitConfig("user.email", backup.gitUserEmail); !s)
      return platform::fail(s.error().wrap("failed to set git user.email"));
  }

  for (const auto& [privatePath, pair] : keys) {
    if (auto s = platform::fs::mkdirAll(platform::fs::dirName(privatePath), 0700); !s)
      return platform::fail(s.error().wrap(platform::formatf("failed to write private key %s", privatePath)));
    if (auto s = platform::fs::replaceFile(privatePath, pair->privateKey, 0600); !s)
      return platform::fail(s.error().wrap(platform::formatf("failed to write private key %s", privatePath)));
    std::string publicPath = privatePath + ".pub";
    if (auto s = platform::fs::replaceFile(publicPath, pair->publicKey, 0644); !s)
      return platform::fail(s.error().wrap(platform::formatf("failed to write public key %s", publicPath)));
    ++outcome.keysWritten;
  }

  // Replaced through a temporary file: a failed write never leaves the user
  // with a truncated configuration.
  // Held so that no edit of the file by another run of this program falls
  // between its read and its write.
  std::string configPath = platform::fs::join(sshDir, "config");
  auto lock = sshconfig::lock(configPath);
  if (!lock) return platform::fail(lock.error().wrap("failed to write SSH config"));
  std::string config = backup.sshConfigText ? *backup.sshConfigText : restoredSSHConfig(backup);
  if (auto s = platform::fs::replaceFile(configPath, config, 0644); !s)
    return platform::fail(s.error().wrap("failed to write SSH config"));
  return outcome;
}

}  // namespace backup
