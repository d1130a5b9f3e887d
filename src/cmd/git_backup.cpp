// tarn git backup [profile] and tarn git restore [profile].
#include "backup/backup.hpp"
#include "backup/restore.hpp"
#include "backup/store.hpp"
#include "cmd/cmd.hpp"
#include "cmd/confirm.hpp"
#include "cmd/git_change.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/report.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "vault/kv_client.hpp"

namespace cmd {
namespace {

std::string backupName(const cli::Invocation& inv) { return inv.args.empty() ? "default" : inv.args[0]; }

std::string noticeText(const backup::CaptureNotice& notice) {
  using Kind = backup::CaptureNotice::Kind;
  switch (notice.kind) {
    case Kind::kKeyMissing:
      return text("git.backup.key_missing", notice.subject);
    case Kind::kHostDependent:
      return text("git.backup.key_host_dependent", notice.subject);
    case Kind::kUnexpandable:
      return text("git.backup.key_unexpandable", notice.subject);
    case Kind::kIncludeOutside:
      break;
  }
  return text("git.backup.include_outside", notice.subject);
}

std::string refusalReason(backup::Refusal why, const std::string& sshDir) {
  using backup::Refusal;
  switch (why) {
    case Refusal::kOutside:
      return text("git.restore.why.outside", sshDir);
    case Refusal::kLinkOutside:
      return text("git.restore.why.link", sshDir);
    case Refusal::kOwnFile:
      return text("git.restore.why.own_file");
    case Refusal::kNotNamed:
      return text("git.restore.why.not_named");
    case Refusal::kNotPrivateKey:
      return text("git.restore.why.not_private");
    case Refusal::kNotPublicKey:
      return text("git.restore.why.not_public");
    case Refusal::kNotIncluded:
      return text("git.restore.why.not_included");
    case Refusal::kDuplicate:
      break;
  }
  return text("git.restore.why.duplicate");
}

}  // namespace

int runGitBackup(const cli::Invocation& inv) {
  std::string name = backupName(inv);
  // The name becomes a folder of the Vault path, as a profile name does.
  auto client = profileClient(name, nullptr, HomeUse::kWrites);
  if (!client) return 1;

  say("git.backup.scanning");
  auto captured = backup::capture();
  if (!captured) return fail("git.backup.failed", captured.error());
  for (const auto& notice : captured->notices) platform::printErr(noticeText(notice) + "\n");
  const backup::Snapshot& snapshot = captured->snapshot;

  say("git.backup.uploading");
  std::vector<std::string> warnings;
  if (auto s = backup::saveToVault(*client, name, snapshot, &warnings); !s) return fail("git.save_failed", s.error());
  for (const auto& warning : warnings) platform::printErr(text("git.backup.cleanup_failed", warning) + "\n");

  say("git.backup.success", name);
  say("git.backup.summary", backup::hostCount(snapshot), snapshot.keyFiles.size(), snapshot.gitUserName,
      snapshot.gitUserEmail);
  return 0;
}

int runGitRestore(const cli::Invocation& inv) {
  std::string name = backupName(inv);
  // The name becomes a folder of the Vault path, as a profile name does.
  auto client = profileClient(name, nullptr, HomeUse::kWrites);
  if (!client) return 1;

  // Everything is read and judged before the question, so that the answer
  // is given knowing what would be written. A dry run shows the same and
  // asks nothing.
  const bool dryRun = inv.boolFlag("dry-run");
  if (!dryRun) say("git.restore.downloading");
  auto loaded = backup::loadFromVault(*client, name);
  if (!loaded) {
    if (loaded.error().isNotFound()) return fail("git.restore.no_backup", name);
    return fail("git.restore.load_failed", loaded.error());
  }
  auto plan = backup::planRestore(*loaded, platform::fs::homeDir());
  if (!plan) return fail("git.restore.load_failed", plan.error());
  for (const auto& refused : plan->refused) {
    std::string noun = refused.isKey ? text("git.restore.noun.key") : text("git.restore.noun.file");
    platform::printErr(text("git.restore.refused", noun, refused.subject, refusalReason(refused.why, plan->sshDir)) +
                       "\n");
  }
  if (!plan->commands.empty()) {
    std::string listing = text("git.restore.commands") + "\n";
    for (const auto& line : plan->commands)
      listing += platform::formatf("  %s:%d: %s\n", line.file, static_cast<long>(line.number), line.text);
    platform::printOut(listing);
  }

  if (dryRun) return showPlan(backup::changePlan(*plan), "git.restore.apply_failed");
  // A restore that could not be carried out is not offered.
  if (auto s = change::checkWritable(backup::changePlan(*plan)); !s) return fail("git.restore.apply_failed", s.error());

  say("git.restore.warning");
  auto confirmed = askYesNo(text("git.restore.confirm"));
  if (!confirmed) return 1;
  if (!*confirmed) {
    say("git.restore.cancelled");
    return 0;
  }

  say("git.restore.applying");
  std::string saved;
  if (auto s = backup::applyRestore(*plan, saveUndoInto(saved)); !s) return fail("git.restore.apply_failed", s.error());

  say("git.restore.success", name);
  say("git.restore.summary", plan->hosts, plan->keys, plan->gitUserName, plan->gitUserEmail);
  sayUndoSaved(saved);
  return 0;
}

}  // namespace cmd
