// tarn git undo, and the dry run and undo set of the commands it undoes.
#include "change/show.hpp"
#include "change/undo.hpp"
#include "cmd/confirm.hpp"
#include "cmd/git_change.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/json_output.hpp"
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

// What the plan would change against the machine as it is; empty when nothing.
platform::Result<std::string> changesOf(const change::Plan& plan) {
  auto files = change::currentFiles(plan);
  if (!files) return platform::fail(files.error());
  auto identity = change::currentIdentity();
  if (!identity) return platform::fail(identity.error());
  return change::describe(plan, *files, *identity, platform::fs::homeDir(), platform::terminal::colourOnStdout());
}

// What the plan would change against the machine as it is, or "No changes.".
platform::Result<std::string> describe(const change::Plan& plan) {
  auto shownText = changesOf(plan);
  if (!shownText) return platform::fail(shownText.error());
  return shownText->empty() ? text("change.none") + "\n" : *shownText;
}

// The lock of every command that saves a set or edits the SSH configuration
// (none while there is no ~/.ssh to hold it).
platform::Result<std::optional<platform::fs::FileLock>> lockSshConfig() {
  const std::string home = platform::fs::homeDir();
  if (!platform::fs::exists(platform::local::sshDir(home))) return std::optional<platform::fs::FileLock>{};
  auto taken = sshconfig::lock(platform::local::sshConfigPath(home));
  if (!taken) return platform::fail(taken.error());
  return std::optional<platform::fs::FileLock>(std::move(*taken));
}

std::string_view actionWord(const change::Setting& setting) {
  return setting.action == change::Setting::Action::kSet ? "set" : "unset";
}

// `tarn git undo --list`: the kept sets, newest first, each with what it
// would put back (as saved, whatever the machine holds now).
int listUndo(bool json) {
  auto root = change::undoRoot();
  if (!root) return fail("git.undo.failed", root.error());
  auto sets = change::undoSets();
  if (!sets) return fail("git.undo.failed", sets.error());
  auto identityOf = [](const change::Plan& plan) {
    std::vector<std::pair<std::string_view, const change::Setting*>> out;
    for (const auto& [key, setting] : {std::pair<std::string_view, const change::Setting*>{"user.name", &plan.userName},
                                       {"user.email", &plan.userEmail}})
      if (setting->action != change::Setting::Action::kKeep) out.emplace_back(key, setting);
    return out;
  };
  if (json) {
    Json list = Json::array();
    for (const auto& set : *sets) {
      Json files = Json::array();
      for (const auto& file : set.plan.files)
        files.push_back(Json{{"path", file.path}, {"action", file.content ? "restore" : "remove"}});
      Json identity = Json::array();
      for (const auto& [key, setting] : identityOf(set.plan)) {
        Json entry{{"key", key}, {"action", actionWord(*setting)}};
        if (setting->action == change::Setting::Action::kSet) entry["value"] = setting->value;
        identity.push_back(std::move(entry));
      }
      list.push_back(Json{{"name", set.dir.substr(set.dir.rfind('/') + 1)},
                          {"path", set.dir},
                          {"saved_at", change::undoSetTime(set)},
                          {"files", std::move(files)},
                          {"git_identity", std::move(identity)}});
    }
    printJson(Json{{"undo_sets", std::move(list)}});
    return 0;
  }
  if (sets->empty()) {
    say("git.undo.list.none", shown(*root));
    return 0;
  }
  std::string out;
  for (const auto& set : *sets) {
    out += text("git.undo.list.set", shown(set.dir), change::undoSetTime(set)) + "\n";
    for (const auto& file : set.plan.files)
      out += "  " +
             (file.content ? text("git.undo.list.restore", shown(file.path))
                           : text("git.undo.list.remove", shown(file.path))) +
             "\n";
    for (const auto& [key, setting] : identityOf(set.plan)) {
      out += "  " +
             (setting->action == change::Setting::Action::kSet ? text("git.undo.list.identity_set", key, setting->value)
                                                               : text("git.undo.list.identity_unset", key)) +
             "\n";
    }
  }
  platform::printOut(out);
  return 0;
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
    // A change that leaves everything as it is has nothing to put back.
    if (!change::changesSomething(plan, *files, *identity)) return {};
    auto saved = change::saveUndo(plan, *files, *identity);
    if (!saved) return platform::fail(saved.error());
    folder = std::move(*saved);
    return {};
  };
}

void sayUndoSaved(const std::string& folder) {
  if (!folder.empty()) say("change.undo.saved", shown(folder));
}

void warnShadowed(const std::vector<git::Shadowed>& shadowed) {
  for (const auto& s : shadowed) {
    const std::string file = shown(s.file);
    // The line is the user's own text, shown as it reads, inert.
    const std::string line = platform::withoutControls(s.text), alias = platform::withoutControls(s.alias);
    platform::printErr((s.certain ? text("git.apply.shadowed", s.setting, alias, file, s.line, line)
                                  : text("git.apply.shadowed_maybe", s.setting, alias, file, s.line, line)) +
                       "\n");
  }
}

void warnIdentityShadowed(const std::vector<git::IdentityShadowed>& shadowed) {
  for (const auto& s : shadowed) {
    platform::printErr(text("git.apply.identity_shadowed", s.key, shown(s.file), platform::withoutControls(s.value)) +
                       "\n");
  }
}

int runGitUndo(const cli::Invocation& inv) {
  const bool list = inv.boolFlag("list");
  if (inv.boolFlag("json") && !list) return fail("git.undo.json_needs_list");
  if (list) return listUndo(inv.boolFlag("json"));

  auto root = change::undoRoot();
  if (!root) return fail("git.undo.failed", root.error());
  auto set = change::latestUndo();
  if (!set) return fail("git.undo.failed", set.error());
  if (!*set) return fail("git.undo.nothing", shown(*root));

  auto changes = changesOf((*set)->plan);
  if (!changes) return fail("git.undo.failed", changes.error());
  if (changes->empty()) {
    // The machine already holds what the set would put back: nothing to ask.
    // The set goes, so the next undo reaches the one before it.
    auto lock = lockSshConfig();
    if (!lock) return fail("git.undo.failed", lock.error());
    auto still = change::latestUndo();
    if (!still) return fail("git.undo.failed", still.error());
    if (*still && (*still)->dir == (*set)->dir) {
      auto again = changesOf((*still)->plan);
      if (!again) return fail("git.undo.failed", again.error());
      if (again->empty()) {
        if (auto s = change::discardUndo(**still); !s) return fail("git.undo.failed", s.error());
      }
    }
    say("git.undo.nothing_to_put_back", shown((*set)->dir));
    return 0;
  }

  say("git.undo.showing", shown((*set)->dir));
  platform::printOut(*changes);
  // A set that could not be put back is not offered.
  if (auto s = change::checkWritable((*set)->plan); !s) return fail("git.undo.failed", s.error());
  auto confirmed = askYesNo(text("git.restore.confirm"), answeredYes(inv));
  if (!confirmed) return 1;
  if (!*confirmed) {
    say("git.undo.cancelled");
    return 0;
  }
  // Taken once the answer is in, never across the question.
  auto lock = lockSshConfig();
  if (!lock) return fail("git.undo.failed", lock.error());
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
