#include "cmd/cmd.hpp"
#include "cmd/confirm.hpp"
#include "cmd/git_change.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/json_output.hpp"
#include "cmd/report.hpp"
#include "git/apply.hpp"
#include "git/profile.hpp"
#include "platform/format.hpp"
#include "vault/connect.hpp"
#include "vault/paths.hpp"

namespace cmd {

int runGitProfileList(const cli::Invocation& inv) {
  auto client = vault::makeClient();
  if (!client) return fail("vault.transport.failed", client.error());
  auto entries = git::listProfiles(**client);
  if (!entries) return failWith(entries.error());
  if (inv.boolFlag("json")) {
    // Names as the other commands take them: no folder slash, and the
    // backups' folder is not a profile.
    std::vector<std::string> names;
    for (const auto& entry : *entries) {
      if (entry == vault::kBackupFolderEntry) continue;
      std::string name = entry;
      while (!name.empty() && name.back() == '/') name.pop_back();
      names.push_back(std::move(name));
    }
    printJson(Json{{"profiles", names}});
    return 0;
  }
  say("git.profile.list.header");
  for (const auto& entry : *entries) platform::printOut(platform::formatf("- %s\n", entry));
  return 0;
}

int runGitProfileSet(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  auto client = profileClient(name, nullptr, HomeUse::kWrites, LoginPrompt::kInteractive, FirstCall::kListsProfile);
  if (!client) return 1;
  auto profile = git::loadProfile(*client, name);
  if (!profile) return fail("git.profile.set.load_failed", profile.error());
  auto paths = git::defaultPaths();
  if (!paths) return fail("git.paths_failed", paths.error());
  if (inv.boolFlag("dry-run")) return showPlan(git::planProfile(*profile, *paths), "git.profile.set.apply_failed");
  std::string saved;
  std::vector<git::Shadowed> shadowed;
  std::vector<git::IdentityShadowed> identity;
  if (auto s = git::applyProfile(*profile, *paths, saveUndoInto(saved), &shadowed, &identity); !s)
    return fail("git.profile.set.apply_failed", s.error());
  say("git.profile.set.success", name, vault::kProfileRoot, name);
  warnShadowed(shadowed);
  warnIdentityShadowed(identity);
  sayUndoSaved(saved);
  return 0;
}

int runGitProfileDelete(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  if (!namesAccepted(name)) return 1;
  auto confirmed = askYesNo(text("git.profile.delete.confirm", name));
  if (!confirmed) return 1;
  if (!*confirmed) {
    say("git.profile.delete.cancelled");
    return 0;
  }
  auto client = loggedInClient(LoginPrompt::kInteractive, vault::profilePath(name));
  if (!client) return 1;
  auto deleted = git::deleteProfile(*client, name);
  if (!deleted) return fail("git.profile.delete.failed", deleted.error());
  if (deleted->versionsKept) platform::printErr(text("git.profile.delete.versions_kept", name) + "\n");
  say("git.profile.delete.success", name);
  return 0;
}

}  // namespace cmd
