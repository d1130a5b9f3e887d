#include "backup/backup.hpp"

#include "backup/check.hpp"
#include "git/git_config.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace backup {

std::string expandPath(const std::string& path) {
  if (path.size() < 2 || !platform::startsWith(path, "~/")) return path;
  std::string home = platform::fs::homeDir();
  std::string rest = path.substr(2);
  if (home.empty() && rest.empty()) return "";
  return platform::fs::join(home, rest);
}

platform::Result<Snapshot> capture() {
  Snapshot backup;
  // An unset or unreadable identity is not a reason to refuse a backup.
  if (auto name = git::gitConfigGet("user.name")) backup.gitUserName = *name;
  if (auto email = git::gitConfigGet("user.email")) backup.gitUserEmail = *email;

  std::string configPath = platform::fs::join(platform::fs::join(platform::fs::homeDir(), ".ssh"), "config");
  auto text = readSSHConfigText(configPath);
  if (!text) return platform::fail(text.error().wrap("failed to parse SSH config"));
  if (*text) {
    // A text a restore would refuse is refused here, while it can be mended.
    if (auto s = checkSSHConfigText(**text); !s)
      return platform::fail(s.error().wrap(configPath).wrap("failed to parse SSH config"));
    backup.sshHosts = hostBlocksOf(**text);
  }
  backup.sshConfigText = std::move(*text);

  for (const auto& host : backup.sshHosts) {
    if (host.identityFile.empty() || backup.sshKeys.contains(host.identityFile)) continue;
    std::string privatePath = expandPath(host.identityFile);
    auto privateKey = platform::fs::readFile(privatePath);
    if (!privateKey)
      return platform::fail(privateKey.error().wrap(platform::formatf("failed to read private key %s", privatePath)));
    std::string publicPath = privatePath + ".pub";
    auto publicKey = platform::fs::readFile(publicPath);
    if (!publicKey)
      return platform::fail(publicKey.error().wrap(platform::formatf("failed to read public key %s", publicPath)));
    backup.sshKeys[host.identityFile] = KeyPair{std::move(*privateKey), std::move(*publicKey)};
  }
  return backup;
}

}  // namespace backup
