#include <optional>

#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"
#include "git/apply.hpp"
#include "git/provider_write.hpp"
#include "git/sync.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "vault/login.hpp"

namespace cmd {

using i18n::T;
using platform::printErr;
using platform::printOut;
using platform::formatf;

namespace {

// The checks every sync command makes before touching Vault: a safe profile
// name, the login gate, then the local paths.
std::optional<git::Paths> prepare(const std::string& profile) {
  if (!namesAccepted(profile)) return std::nullopt;
  if (!vault::runLoginGate()) return std::nullopt;
  auto paths = git::defaultPaths();
  if (!paths) {
    printErr(formatf("Failed to resolve paths: %v\n", paths.error()));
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
  if (auto s = git::pullProfile(client, profile, *paths); !s) {
    printErr(formatf("Failed to pull profile: %v\n", s.error()));
    return 1;
  }
  printOut(formatf(T("git.sync.pull.success"), profile) + "\n");
  return 0;
}

int runGitSyncPush(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  std::vector<std::string> providers = inv.listFlag("provider");
  if (providers.empty()) providers = {"github", "gitlab"};
  for (const auto& provider : providers) {
    if (auto s = git::validateProviderName(provider); !s) {
      printErr(formatf("%v\n", s.error()));
      return 1;
    }
  }
  auto paths = prepare(profile);
  if (!paths) return 1;
  vault::CLIVaultClient client;
  if (auto s = git::pushProfile(client, profile, providers, *paths); !s) {
    printErr(formatf("Failed to push profile: %v\n", s.error()));
    return 1;
  }
  std::string joined;
  for (const auto& provider : providers) joined += (joined.empty() ? "" : ",") + provider;
  printOut(formatf(T("git.sync.push.success"), profile, joined) + "\n");
  return 0;
}

int runGitSyncStatus(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  auto paths = prepare(profile);
  if (!paths) return 1;
  vault::CLIVaultClient client;
  auto diffs = git::statusProfile(client, profile, *paths);
  if (!diffs) {
    printErr(formatf("Failed to compare profile: %v\n", diffs.error()));
    return 1;
  }
  if (diffs->empty()) {
    printOut(std::string(T("git.sync.status.match")) + "\n");
    return 0;
  }
  std::string text = std::string(T("git.sync.status.diff")) + "\n";
  for (const auto& d : *diffs) text += formatf("- [%s] %s: local=%s remote=%s\n", d.provider, d.field, d.local, d.remote);
  printOut(text);
  return 0;
}

}  // namespace cmd
