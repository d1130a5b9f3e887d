// tarn git backup [profile] and tarn git restore [profile].
#include <unistd.h>

#include <cerrno>

#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"
#include "backup/backup.hpp"
#include "backup/store.hpp"
#include "backup/text.hpp"
#include "backup/restore.hpp"
#include "vault/kv_client.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "platform/terminal.hpp"
#include "platform/text.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

using i18n::T;
using platform::printErr;
using platform::printOut;
using platform::formatf;

std::string backupName(const cli::Invocation& inv) { return inv.args.empty() ? "default" : inv.args[0]; }

std::string summary(const std::string& key, const backup::Snapshot& backup) {
  return formatf(T(key), backup.sshHosts.size(), backup.sshKeys.size(), backup.gitUserName, backup.gitUserEmail) +
         "\n";
}

}  // namespace

int runGitBackup(const cli::Invocation& inv) {
  std::string name = backupName(inv);
  if (!vault::runLoginGate()) return 1;

  printOut(std::string(T("git.backup.scanning")) + "\n");
  auto backup = backup::capture();
  if (!backup) {
    printErr(formatf("Failed to backup settings: %v\n", backup.error()));
    return 1;
  }

  printOut(std::string(T("git.backup.uploading")) + "\n");
  vault::CLIVaultClient client;
  if (auto s = backup::saveToVault(client, name, *backup); !s) {
    printErr(formatf("Failed to save to Vault: %v\n", s.error()));
    return 1;
  }

  printOut(formatf(T("git.backup.success"), name) + "\n");
  printOut(summary("git.backup.summary", *backup));
  return 0;
}

int runGitRestore(const cli::Invocation& inv) {
  std::string name = backupName(inv);
  if (!vault::runLoginGate()) return 1;

  printOut(std::string(T("git.restore.warning")) + "\n");
  printOut(T("git.restore.confirm"));
  auto answer = platform::terminal::readLine();
  if (!answer) {
    printErr(formatf("Failed to read input: %v\n", answer.error()));
    return 1;
  }
  std::string reply = platform::toLower(backup::trimWords(*answer));
  if (reply != "yes" && reply != "y") {
    printOut(std::string(T("git.restore.cancelled")) + "\n");
    return 0;
  }

  printOut(std::string(T("git.restore.downloading")) + "\n");
  vault::CLIVaultClient client;
  auto backup = backup::loadFromVault(client, name);
  if (!backup) {
    printErr(formatf("Failed to load from Vault: %v\n", backup.error()));
    return 1;
  }

  printOut(std::string(T("git.restore.applying")) + "\n");
  if (auto s = backup::restore(*backup); !s) {
    printErr(formatf("Failed to restore settings: %v\n", s.error()));
    return 1;
  }

  printOut(formatf(T("git.restore.success"), name) + "\n");
  printOut(summary("git.restore.summary", *backup));
  return 0;
}

}  // namespace cmd
