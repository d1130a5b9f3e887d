/*
 * Moves a git profile between Vault and the local files, or compares the two. Pull, push and
 * status all begin with prepare, which yields a logged-in client and the local paths or reports
 * why it cannot. Pull also has a dry run and saves an undo set through a hook, as applying a
 * profile does. Push and status first work out which provider the git identity belongs to and pass
 * it to the call that does the work.
 */
#include <optional>

#include "cmd/cmd.hpp"
#include "cmd/git_change.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/json_output.hpp"
#include "cmd/report.hpp"
#include "git/apply.hpp"
#include "git/identity_owner.hpp"
#include "git/names.hpp"
#include "git/sync.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"

namespace cmd {
namespace {

// What every sync command works with: the client, and the local paths.
struct SyncStart {
  // Shared ownership, taken over from profileClient; it is not null in a SyncStart that prepare
  // returned.
  std::shared_ptr<vault::VaultClient> client;
  git::Paths paths;
};

// The checks every sync command makes before touching Vault: a safe profile
// name, a usable HOME, the login gate, then the local paths.
std::optional<SyncStart> prepare(const std::string& profile, LoginPrompt prompt = LoginPrompt::kInteractive) {
  // No provider is passed, so only the profile name is checked here; push checks its provider
  // names itself. kWrites applies to status too, so an unset or relative HOME stops all three
  // commands.
  auto client = profileClient(profile, nullptr, HomeUse::kWrites, prompt, profileReads(profile));
  if (!client) return std::nullopt;
  auto paths = git::defaultPaths();
  if (!paths) {
    fail("git.paths_failed", paths.error());
    return std::nullopt;
  }
  return SyncStart{.client = client, .paths = std::move(*paths)};
}

}  // namespace

int runGitSyncPull(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  auto start = prepare(profile);
  if (!start) return 1;
  // Returns before the undo hook exists: the plan is only shown and no set is saved.
  if (inv.boolFlag("dry-run"))
    return showPlan(git::planPull(*start->client, profile, start->paths), "git.sync.pull.failed");
  // Filled in by the hook while the pull runs, so these must be declared before the call and
  // outlive it. An empty string afterwards means that no undo set was saved.
  std::string saved;
  std::vector<git::Shadowed> shadowed;
  std::vector<git::IdentityShadowed> identity;
  std::vector<change::KeptKey> kept;
  if (auto s =
          git::pullProfile(*start->client, profile, start->paths, saveUndoInto(saved, &kept), &shadowed, &identity);
      !s)
    return fail("git.sync.pull.failed", s.error());
  say("git.sync.pull.success", profile);
  warnKeptKeys(kept);
  warnShadowed(shadowed);
  warnIdentityShadowed(identity);
  sayUndoSaved(saved);
  return 0;
}

int runGitSyncPush(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  const std::vector<std::string> named = inv.listFlag("provider");
  // Without --provider both github and gitlab are pushed; with it, exactly the ones named.
  std::vector<std::string> providers = named.empty() ? std::vector<std::string>{"github", "gitlab"} : named;
  for (const auto& provider : providers) {
    // Checked before prepare, so a bad name fails without a login prompt, and one bad name stops
    // the push for all of them.
    if (auto s = git::validateProviderName(provider); !s) return failWith(s.error());
  }
  auto start = prepare(profile);
  if (!start) return 1;
  // Takes named, not providers, so that an explicit choice can be told from the default pair:
  // without the flag it receives an empty list.
  auto identityProvider = git::identityProvider(profile, named);
  if (!identityProvider) return fail("git.sync.push.failed", identityProvider.error());
  std::vector<git::KeptIdentity> kept;
  if (auto s = git::pushProfile(*start->client, profile, providers, start->paths, *identityProvider, &kept); !s)
    return fail("git.sync.push.failed", s.error());
  // Reported on stderr after the push has succeeded; the exit code stays 0.
  for (const auto& k : kept) platform::printErr(text("git.sync.push.identity_kept", k.setting, k.field, k.path) + "\n");
  std::string joined;
  // The comma is added only once there is text: github and gitlab give "github,gitlab".
  for (const auto& provider : providers) joined += (joined.empty() ? "" : ",") + provider;
  say("git.sync.push.success", profile, joined);
  return 0;
}

int runGitSyncStatus(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  const bool json = inv.boolFlag("json");
  // With --json a missing login is an error, not a prompt, because the login text would land on
  // stdout ahead of the document.
  auto start = prepare(profile, json ? LoginPrompt::kNever : LoginPrompt::kInteractive);
  if (!start) return 1;
  auto identityProvider = git::identityProvider(profile, {});
  if (!identityProvider) return fail("git.sync.status.failed", identityProvider.error());
  auto diffs = git::statusProfile(*start->client, profile, start->paths, *identityProvider);
  if (!diffs) return fail("git.sync.status.failed", diffs.error());
  if (json) {
    Json list = Json::array();
    for (const auto& d : *diffs)
      list.push_back(Json{{"provider", d.provider}, {"field", d.field}, {"local", d.local}, {"remote", d.remote}});
    // Differences are a result, not a failure: the exit code is 0 either way, and a script has to
    // read in_sync.
    printJson(Json{{"profile", profile}, {"in_sync", diffs->empty()}, {"differences", std::move(list)}});
    return 0;
  }
  if (diffs->empty()) {
    say("git.sync.status.match");
    return 0;
  }
  std::string out = text("git.sync.status.diff") + "\n";
  // Local and remote values are outside text, so each one is made inert before it reaches the
  // terminal.
  for (const auto& d : *diffs)
    out += platform::formatf("- [%s] %s: local=%s remote=%s\n", platform::withoutControls(d.provider),
                             platform::withoutControls(d.field), platform::withoutControls(d.local),
                             platform::withoutControls(d.remote));
  platform::printOut(out);
  return 0;
}

}  // namespace cmd
