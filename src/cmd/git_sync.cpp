#include <optional>

#include "cmd/cmd.hpp"
#include "cmd/git_change.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/report.hpp"
#include "git/apply.hpp"
#include "git/provider_write.hpp"
#include "git/sync.hpp"
#include "platform/format.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

// The checks every sync command makes before touching Vault: a safe profile
// name, the login gate, then the local paths.
std::optional<git::Paths> prepare(const std::string& profile) {
  if (!namesAccepted(profile)) return std::nullopt;
  if (!homeAccepted()) return std::nullopt;
  if (!vault::runLoginGate()) return std::nullopt;
  auto paths = git::defaultPaths();
  if (!paths) {
    fail("git.paths_failed", paths.error());
    return std::nullopt;
  }
  return *paths;
}

}  // namespace

int runGitSyncPull(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  auto paths = prepare(profile);
  if (!paths) return 1;
  vault::CLIVaultClient client;
  if (inv.boolFlag("dry-run")) return showPlan(git::planPull(client, profile, *paths), "git.sync.pull.failed");
  std::string saved;
  std::vector<git::Shadowed> shadowed;
  if (auto s = git::pullProfile(client, profile, *paths, saveUndoInto(saved), &shadowed); !s)
    return fail("git.sync.pull.failed", s.error());
  say("git.sync.pull.success", profile);
  warnShadowed(shadowed);
  sayUndoSaved(saved);
  return 0;
}

int runGitSyncPush(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  std::vector<std::string> providers = inv.listFlag("provider");
  if (providers.empty()) providers = {"github", "gitlab"};
  for (const auto& provider : providers) {
    if (auto s = git::validateProviderName(provider); !s) return failWith(s.error());
  }
  auto paths = prepare(profile);
  if (!paths) return 1;
  vault::CLIVaultClient client;
  if (auto s = git::pushProfile(client, profile, providers, *paths); !s) return fail("git.sync.push.failed", s.error());
  std::string joined;
  for (const auto& provider : providers) joined += (joined.empty() ? "" : ",") + provider;
  say("git.sync.push.success", profile, joined);
  return 0;
}

int runGitSyncStatus(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  auto paths = prepare(profile);
  if (!paths) return 1;
  vault::CLIVaultClient client;
  auto diffs = git::statusProfile(client, profile, *paths);
  if (!diffs) return fail("git.sync.status.failed", diffs.error());
  if (diffs->empty()) {
    say("git.sync.status.match");
    return 0;
  }
  std::string out = text("git.sync.status.diff") + "\n";
  for (const auto& d : *diffs)
    out += platform::formatf("- [%s] %s: local=%s remote=%s\n", d.provider, d.field, d.local, d.remote);
  platform::printOut(out);
  return 0;
}

}  // namespace cmd
