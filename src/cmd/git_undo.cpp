// tarn git undo, and the dry run and undo set of the commands it undoes.
#include "change/show.hpp"
#include "change/undo.hpp"
#include "cmd/confirm.hpp"
#include "cmd/git_change.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/report.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/terminal.hpp"
#include "platform/text.hpp"
#include "sshconfig/lock.hpp"

namespace cmd {
namespace {

std::string shown(const std::string& path) { return change::displayPath(path, platform::fs::homeDir()); }

// What the plan would change against the machine as it is, or "No changes.".
platform::Result<std::string> describe(const change::Plan& plan) {
  auto files = change::currentFiles(plan);
  if (!files) return platform::fail(files.error());
  auto identity = change::currentIdentity();
  if (!identity) return platform::fail(identity.error());
  auto shownText =
      change::describe(plan, *files, *identity, platform::fs::homeDir(), platform::terminal::stdoutIsTerminal());
  if (!shownText) return platform::fail(shownText.error());
  return shownText->empty() ? text("change.none") + "\n" : *shownText;
}

}  // namespace

int showPlan(const platform::Result<change::Plan>& plan, i18n::Key failKey) {
  if (!plan) return fail(failKey, plan.error());
  // The run would stop here, before writing anything; so does its dry run.
  if (auto s = change::checkWritable(*plan); !s) return fail(failKey, s.error());
  auto shownPlan = describe(*plan);
  if (!shownPlan) return fail("git.dry_run.failed", shownPlan.error());
  platform::printOut(*shownPlan);
  warnKeptKeys(plan->keptKeys);
  warnIdentityShadowed(git::identityShadowedAfter(*plan));
  return 0;
}

void warnKeptKeys(const std::vector<change::KeptKey>& kept) {
  for (const auto& k : kept) {
    const std::string file = shown(k.path);
    platform::printErr(text("git.apply.key_kept", k.source, k.field, file, file) + "\n");
  }
}

git::BeforeApply saveUndoInto(std::string& folder, std::vector<change::KeptKey>* kept) {
  return [&folder, kept](const change::Plan& plan) -> platform::Status {
    if (kept) *kept = plan.keptKeys;
    // No set is saved for a change that would stop before its first write.
    if (auto s = change::checkWritable(plan); !s) return s;
    auto files = change::currentFiles(plan);
    if (!files) return platform::fail(files.error().wrap("failed to save undo set"));
    auto identity = change::currentIdentity();
    if (!identity) return platform::fail(identity.error().wrap("failed to save undo set"));
    auto saved = change::saveUndo(plan, *files, *identity);
    if (!saved) return platform::fail(saved.error());
    folder = std::move(*saved);
    return {};
  };
}

void sayUndoSaved(const std::string& folder) { say("change.undo.saved", shown(folder)); }

void warnShadowed(const std::vector<git::Shadowed>& shadowed) {
  for (const auto& s : shadowed) {
    const std::string file = shown(s.file);
    platform::printErr((s.certain ? text("git.apply.shadowed", s.setting, s.alias, file, s.line, s.text)
                                  : text("git.apply.shadowed_maybe", s.setting, s.alias, file, s.line, s.text)) +
                       "\n");
  }
}

void warnIdentityShadowed(const std::vector<git::IdentityShadowed>& shadowed) {
  for (const auto& s : shadowed) {
    platform::printErr(text("git.apply.identity_shadowed", s.key, shown(s.file), platform::withoutControls(s.value)) +
                       "\n");
  }
}

int runGitUndo(const cli::Invocation&) {
  auto root = change::undoRoot();
  if (!root) return fail("git.undo.failed", root.error());
  auto set = change::latestUndo();
  if (!set) return fail("git.undo.failed", set.error());
  if (!*set) return fail("git.undo.nothing", shown(*root));

  say("git.undo.showing", shown((*set)->dir));
  auto shownPlan = describe((*set)->plan);
  if (!shownPlan) return fail("git.undo.failed", shownPlan.error());
  platform::printOut(*shownPlan);
  // A set that could not be put back is not offered.
  if (auto s = change::checkWritable((*set)->plan); !s) return fail("git.undo.failed", s.error());
  auto confirmed = askYesNo(text("git.restore.confirm"));
  if (!confirmed) return 1;
  if (!*confirmed) {
    say("git.undo.cancelled");
    return 0;
  }
  // The lock of every command that saves a set or edits the SSH
  // configuration, taken once the answer is in, never across the question.
  std::optional<platform::fs::FileLock> lock;
  const std::string home = platform::fs::homeDir();
  if (platform::fs::exists(platform::local::sshDir(home))) {
    auto taken = sshconfig::lock(platform::local::sshConfigPath(home));
    if (!taken) return fail("git.undo.failed", taken.error());
    lock = std::move(*taken);
  }
  // Another undo may have put this set back meanwhile.
  auto still = change::latestUndo();
  if (!still) return fail("git.undo.failed", still.error());
  if (!*still || (*still)->dir != (*set)->dir)
    return fail("git.undo.failed",
                platform::Error(platform::formatf("%s changed while waiting for the answer", shown(*root))));
  if (auto s = change::execute((*still)->plan); !s) return fail("git.undo.failed", s.error());
  if (auto s = change::discardUndo(**still); !s) return fail("git.undo.failed", s.error());
  say("git.undo.success", shown((*still)->dir));
  return 0;
}

}  // namespace cmd
