// tarn git backup [profile] and tarn git restore [profile].
#include "backup/backup.hpp"
#include "backup/restore.hpp"
#include "backup/store.hpp"
#include "cmd/cmd.hpp"
#include "cmd/confirm.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/report.hpp"
#include "platform/format.hpp"
#include "vault/kv_client.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

std::string backupName(const cli::Invocation& inv) { return inv.args.empty() ? "default" : inv.args[0]; }

void saySummary(i18n::Key key, const backup::Snapshot& backup) {
  say(key, backup.sshHosts.size(), backup.sshKeys.size(), backup.gitUserName, backup.gitUserEmail);
}

}  // namespace

int runGitBackup(const cli::Invocation& inv) {
  std::string name = backupName(inv);
  // The name becomes a folder of the Vault path, as a profile name does.
  if (!namesAccepted(name)) return 1;
  if (!vault::runLoginGate()) return 1;

  say("git.backup.scanning");
  auto backup = backup::capture();
  if (!backup) return fail("git.backup.failed", backup.error());

  say("git.backup.uploading");
  vault::CLIVaultClient client;
  if (auto s = backup::saveToVault(client, name, *backup); !s) return fail("git.save_failed", s.error());

  say("git.backup.success", name);
  saySummary("git.backup.summary", *backup);
  return 0;
}

int runGitRestore(const cli::Invocation& inv) {
  std::string name = backupName(inv);
  // The name becomes a folder of the Vault path, as a profile name does.
  if (!namesAccepted(name)) return 1;
  if (!vault::runLoginGate()) return 1;

  say("git.restore.warning");
  auto confirmed = askYesNo(text("git.restore.confirm"));
  if (!confirmed) return 1;
  if (!*confirmed) {
    say("git.restore.cancelled");
    return 0;
  }

  say("git.restore.downloading");
  vault::CLIVaultClient client;
  auto backup = backup::loadFromVault(client, name);
  if (!backup) return fail("git.restore.load_failed", backup.error());

  say("git.restore.applying");
  auto outcome = backup::restore(*backup);
  if (!outcome) return fail("git.restore.apply_failed", outcome.error());
  for (const auto& skipped : outcome->skipped) {
    std::string line = skipped.why == backup::KeySkip::kOutside
                           ? text("git.restore.key_outside", skipped.identityFile, outcome->sshDir)
                           : text("git.restore.key_link", skipped.identityFile, outcome->sshDir);
    platform::printErr(line + "\n");
  }

  say("git.restore.success", name);
  say("git.restore.summary", backup->sshHosts.size(), outcome->keysWritten, backup->gitUserName, backup->gitUserEmail);
  return 0;
}

}  // namespace cmd
