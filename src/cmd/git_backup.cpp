// tarn git backup [profile] and tarn git restore [profile].
#include "backup/backup.hpp"
#include "backup/listing.hpp"
#include "backup/restore.hpp"
#include "backup/store.hpp"
#include "cmd/cmd.hpp"
#include "cmd/confirm.hpp"
#include "cmd/git_change.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/json_output.hpp"
#include "cmd/report.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "vault/kv_client.hpp"
#include "vault/paths.hpp"

namespace cmd {
namespace {

// Shared by backup and restore so that both commands without an argument mean the same backup,
// "default".
std::string backupName(const cli::Invocation& inv) { return inv.args.empty() ? "default" : inv.args[0]; }

std::string noticeText(const backup::CaptureNotice& notice) {
  using Kind = backup::CaptureNotice::Kind;
  // There is no default case, so that a compiler can warn when a new kind is left out. The last
  // kind breaks to the return below, which gives the function a value on every path.
  switch (notice.kind) {
    case Kind::kKeyMissing:
      return text("git.backup.key_missing", notice.subject);
    case Kind::kHostDependent:
      return text("git.backup.key_host_dependent", notice.subject);
    case Kind::kUnexpandable:
      return text("git.backup.key_unexpandable", notice.subject);
    case Kind::kNotRegular:
      return text("git.backup.key_not_regular", platform::withoutControls(notice.subject));
    case Kind::kTooLarge:
      return text("git.backup.key_too_large", platform::withoutControls(notice.subject),
                  static_cast<int>(backup::kMaxKeyFileSize));
    case Kind::kIncludeOutside:
      break;
  }
  return text("git.backup.include_outside", notice.subject);
}

std::string refusalReason(backup::Refusal why, const std::string& sshDir) {
  using backup::Refusal;
  // Built like the switch in noticeText, with kDuplicate as the kind that falls to the final
  // return. sshDir appears in the first two reasons only.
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

// "2026-12-15 14:36:05 UTC" from "2026-12-15T14:36:05Z".
std::string madeText(const std::optional<std::string>& made) {
  if (!made) return text("git.backups.made_unknown");
  // `made` must have the fixed form of the example above: the date fills indexes 0 to 9, which
  // puts the T at 10, and the Z is the last character. Nothing here checks the length, so a change
  // of the stored format has to be matched here.
  std::string t = *made;
  t[10] = ' ';
  t.pop_back();
  return t + " UTC";
}

std::string identityText(const backup::BackupSummary& b) {
  if (b.gitUserName.empty() && b.gitUserEmail.empty()) return text("git.backups.no_identity");
  std::string identity = platform::withoutControls(b.gitUserName);
  // A name N with an email E gives "N <E>", an email alone "<E>", a name alone "N". The space
  // depends on the cleaned name, so a name made up of control characters counts as absent.
  if (!b.gitUserEmail.empty())
    identity += (identity.empty() ? "<" : " <") + platform::withoutControls(b.gitUserEmail) + ">";
  return identity;
}

}  // namespace

int runGitBackups(const cli::Invocation& inv) {
  auto client = loggedInClient(LoginPrompt::kInteractive, {.lists = {vault::backupsFolder()}});
  if (!client) return 1;
  auto backups = backup::listBackups(*client);
  if (!backups) return fail("git.backups.failed", backups.error());
  // Worked out before the output is chosen, because both forms share the exit code: one unreadable
  // backup makes it 1, though the others are still listed.
  bool allRead = true;
  for (const auto& b : *backups)
    if (b.error) allRead = false;
  if (inv.boolFlag("json")) {
    Json list = Json::array();
    for (const auto& b : *backups) {
      Json entry{{"name", b.name}};
      // An entry has either an error or the details, not both, so a reader of the JSON should look
      // for "error" first.
      if (b.error) {
        entry["error"] = b.error->message;
      } else {
        entry["made"] = b.made ? Json(*b.made) : Json(nullptr);
        entry["hosts"] = b.hosts;
        entry["keys"] = b.keys;
        entry["user_name"] = b.gitUserName;
        entry["user_email"] = b.gitUserEmail;
      }
      list.push_back(std::move(entry));
    }
    printJson(Json{{"backups", std::move(list)}});
    return allRead ? 0 : 1;
  }
  // Tested after the JSON branch, so that --json gives an empty "backups" list and not this
  // sentence.
  if (backups->empty()) {
    say("git.backups.none");
    return 0;
  }
  std::string out = text("git.backups.header", vault::backupsFolder()) + "\n";
  // Kept apart until the list is out. With three backups, one of them unreadable, stdout gets the
  // header and two entries, stderr one line, and the exit code is 1.
  std::string errors;
  for (const auto& b : *backups) {
    const std::string name = platform::withoutControls(b.name);
    if (b.error) {
      errors += text("git.backups.unreadable", name, platform::withoutControls(b.error->message)) + "\n";
      continue;
    }
    out += text("git.backups.entry", name, madeText(b.made), b.hosts, b.keys, identityText(b)) + "\n";
  }
  platform::printOut(out);
  if (!errors.empty()) platform::printErr(errors);
  return allRead ? 0 : 1;
}

int runGitBackup(const cli::Invocation& inv) {
  std::string name = backupName(inv);
  // The name becomes a folder of the Vault path, as a profile name does. The
  // backup in place and its generations are read before the first write.
  auto client =
      profileClient(name, nullptr, HomeUse::kWrites, LoginPrompt::kInteractive,
                    {.lists = {vault::backupGenerationsPath(name)}, .gets = {vault::backupPointerPath(name)}});
  if (!client) return 1;

  say("git.backup.scanning");
  // The local files are captured before anything is saved: if this fails, the handler returns
  // without having called saveToVault.
  auto captured = backup::capture();
  if (!captured) return fail("git.backup.failed", captured.error());
  // Notices do not stop the backup. They go to stderr, and the snapshot is saved as captured.
  for (const auto& notice : captured->notices) platform::printErr(noticeText(notice) + "\n");
  // A reference into `captured`, which must stay alive and unmoved until the summary below.
  const backup::Snapshot& snapshot = captured->snapshot;

  say("git.backup.uploading");
  // Both are looked at only after a successful save. They tell of older data that could not be
  // cleaned up or was kept, and leave the exit code at 0.
  std::vector<std::string> warnings;
  bool generationsKept = false;
  if (auto s = backup::saveToVault(*client, name, snapshot, &warnings, &generationsKept); !s)
    return fail("git.save_failed", s.error());
  for (const auto& warning : warnings) platform::printErr(text("git.backup.cleanup_failed", warning) + "\n");
  if (generationsKept) platform::printErr(text("git.backup.generations_kept", name) + "\n");

  say("git.backup.success", name);
  say("git.backup.summary", backup::hostCount(snapshot), snapshot.keyFiles.size(),
      platform::withoutControls(snapshot.gitUserName), platform::withoutControls(snapshot.gitUserEmail));
  return 0;
}

int runGitRestore(const cli::Invocation& inv) {
  std::string name = backupName(inv);
  // The name becomes a folder of the Vault path, as a profile name does. Its
  // first read is the entry naming the generation to restore.
  auto client = profileClient(name, nullptr, HomeUse::kWrites, LoginPrompt::kInteractive,
                              {.lists = {}, .gets = {vault::backupPointerPath(name)}});
  if (!client) return 1;

  // Everything is read and judged before the question, so that the answer
  // is given knowing what would be written. A dry run shows the same and
  // asks nothing.
  const bool dryRun = inv.boolFlag("dry-run");
  // A dry run leaves out the progress line and shows just the findings and the plan.
  if (!dryRun) say("git.restore.downloading");
  auto loaded = backup::loadFromVault(*client, name);
  if (!loaded) {
    // A backup that does not exist gets its own message with the name, so that a mistyped name
    // does not look like a failed read.
    if (loaded.error().isNotFound()) return fail("git.restore.no_backup", name);
    return fail("git.restore.load_failed", loaded.error());
  }
  auto plan = backup::planRestore(*loaded, platform::fs::homeDir());
  if (!plan) return fail("git.restore.load_failed", plan.error());
  // Refused items are reported one by one and do not end the restore; the rest of the plan goes on
  // to the question.
  for (const auto& refused : plan->refused) {
    std::string noun = refused.isKey ? text("git.restore.noun.key") : text("git.restore.noun.file");
    platform::printErr(text("git.restore.refused", noun, platform::withoutControls(refused.subject),
                            refusalReason(refused.why, plan->sshDir)) +
                       "\n");
  }
  if (!plan->commands.empty()) {
    std::string listing = text("git.restore.commands") + "\n";
    for (const auto& line : plan->commands)
      listing += platform::formatf("  %s:%d: %s\n", platform::withoutControls(line.file),
                                   static_cast<long>(line.number), platform::withoutControls(line.text));
    platform::printOut(listing);
  }

  // Leaves before the writability check and the question; showPlan's result becomes the exit code.
  if (dryRun) return showPlan(backup::changePlan(*plan), "git.restore.apply_failed");
  // A restore that could not be carried out is not offered.
  if (auto s = change::checkWritable(backup::changePlan(*plan)); !s) return fail("git.restore.apply_failed", s.error());

  say("git.restore.warning");
  auto confirmed = askYesNo(text("git.restore.confirm"), answeredYes(inv));
  // Two different ends: an answer that could not be read is a failure with exit code 1, a plain no
  // is a choice with exit code 0. The optional must be tested before it is dereferenced. With
  // --yes the warning above is still printed, but nothing is read.
  if (!confirmed) return 1;
  if (!*confirmed) {
    say("git.restore.cancelled");
    return 0;
  }

  say("git.restore.applying");
  std::string saved;
  // Applies the very plan that was shown and confirmed; loading the backup again here could write
  // something the user has not seen. `saved` is filled through saveUndoInto while the restore
  // runs, so sayUndoSaved has to come after it.
  if (auto s = backup::applyRestore(*plan, saveUndoInto(saved)); !s) return fail("git.restore.apply_failed", s.error());

  say("git.restore.success", name);
  say("git.restore.summary", plan->hosts, plan->keys, platform::withoutControls(plan->gitUserName),
      platform::withoutControls(plan->gitUserEmail));
  sayUndoSaved(saved);
  return 0;
}

}  // namespace cmd
