#include "backup/restore.hpp"

#include "git/git_config.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"

namespace backup {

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

platform::Status restore(const Snapshot& backup) {
  if (!backup.gitUserName.empty()) {
    if (auto s = git::runGitConfig("user.name", backup.gitUserName); !s)
      return platform::fail(s.error().wrap("failed to set git user.name"));
  }
  if (!backup.gitUserEmail.empty()) {
    if (auto s = git::runGitConfig("user.email", backup.gitUserEmail); !s)
      return platform::fail(s.error().wrap("failed to set git user.email"));
  }

  std::string sshDir = platform::fs::join(platform::fs::homeDir(), ".ssh");
  if (auto s = platform::fs::mkdirAll(sshDir, 0700); !s)
    return platform::fail(s.error().wrap("failed to create .ssh directory"));

  for (const auto& [identityFile, pair] : backup.sshKeys) {
    std::string privatePath = expandPath(identityFile);
    if (auto s = platform::fs::writeFile(privatePath, pair.privateKey, 0600); !s)
      return platform::fail(s.error().wrap(platform::formatf("failed to write private key %s", privatePath)));
    std::string publicPath = privatePath + ".pub";
    if (auto s = platform::fs::writeFile(publicPath, pair.publicKey, 0644); !s)
      return platform::fail(s.error().wrap(platform::formatf("failed to write public key %s", publicPath)));
  }

  // Replaced through a temporary file: a failed write never leaves the user
  // with a truncated configuration.
  if (auto s = platform::fs::replaceFile(platform::fs::join(sshDir, "config"), restoredSSHConfig(backup), 0644); !s)
    return platform::fail(s.error().wrap("failed to write SSH config"));
  return {};
}

}  // namespace backup
