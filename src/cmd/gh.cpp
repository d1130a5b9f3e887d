#include <string>

#include "cmd/cmd.hpp"
#include "gh/gh.hpp"
#include "git/provider_write.hpp"
#include "vault/kv_client.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "vault/login.hpp"

namespace cmd {

using cli::ArgRule;
using cli::makeCommand;
using i18n::T;

namespace {

int failWith(const platform::Error& err) {
  platform::printErr(platform::formatf("%v\n", err));
  return 1;
}

// Handlers taking a profile refuse a bad name before the login gate: it would
// be refused after it anyway, and the user need not log in to learn that.
int runGhSwitch(const cli::Invocation& inv) {
  const std::string& profile = inv.args[0];
  if (!namesAccepted(profile)) return 1;
  if (!vault::runLoginGate()) return 1;
  vault::CLIVaultClient client;
  if (auto switched = gh::switchAccount(client, profile); !switched) return failWith(switched.error());
  platform::printOut(platform::formatf(T("gh.switch.success"), profile) + "\n");
  return 0;
}

int runGhList(const cli::Invocation&) {
  if (!vault::runLoginGate()) return 1;
  vault::CLIVaultClient client;
  auto rows = gh::listGHUsernames(client);
  if (!rows) return failWith(rows.error());
  std::string text = std::string(T("gh.list.header")) + "\n";
  for (const auto& row : *rows) {
    std::string account = row.ghUsername.empty() ? std::string(T("gh.list.not_set")) : row.ghUsername;
    text += platform::formatf("  %-20s -> %s\n", row.profile, account);
  }
  platform::printOut(text);
  return 0;
}

int runGhSet(const cli::Invocation& inv) {
  const std::string& profile = inv.args[0];
  const std::string& account = inv.args[1];
  if (!namesAccepted(profile)) return 1;
  if (!vault::runLoginGate()) return 1;
  vault::CLIVaultClient client;
  if (auto set = gh::setGHUsername(client, profile, account); !set) return failWith(set.error());
  platform::printOut(platform::formatf(T("gh.set.success"), profile, account) + "\n");
  return 0;
}

int runGhRemove(const cli::Invocation& inv) {
  const std::string& profile = inv.args[0];
  if (!namesAccepted(profile)) return 1;
  if (!vault::runLoginGate()) return 1;
  vault::CLIVaultClient client;
  if (auto removed = gh::removeGHUsername(client, profile); !removed) return failWith(removed.error());
  platform::printOut(platform::formatf(T("gh.remove.success"), profile) + "\n");
  return 0;
}

// No login gate: this only asks gh about its own accounts.
int runGhStatus(const cli::Invocation&) {
  auto status = gh::status();
  if (status.error) {
    failWith(*status.error);
    if (!status.output.empty()) platform::printErr(status.output);
    return 1;
  }
  std::string text = std::move(status.output);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  platform::printOut(text + "\n");
  return 0;
}

}  // namespace

std::unique_ptr<cli::Command> newGhCommand() {
  auto gh = makeCommand("gh", std::string(T("gh.short")), std::string(T("gh.long")));
  gh->addChild(makeCommand("switch <profile>", std::string(T("gh.switch.short")), std::string(T("gh.switch.long")),
                           ArgRule::Exactly, 1, runGhSwitch));
  gh->addChild(makeCommand("list", std::string(T("gh.list.short")), "", ArgRule::None, 0, runGhList));
  gh->addChild(makeCommand("set <profile> <gh_username>", std::string(T("gh.set.short")),
                           std::string(T("gh.set.long")), ArgRule::Exactly, 2, runGhSet));
  gh->addChild(makeCommand("remove <profile>", std::string(T("gh.remove.short")), "", ArgRule::Exactly, 1,
                           runGhRemove));
  gh->addChild(makeCommand("status", std::string(T("gh.status.short")), "", ArgRule::None, 0, runGhStatus));
  return gh;
}

}  // namespace cmd
