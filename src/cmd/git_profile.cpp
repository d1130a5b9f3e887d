#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"
#include "git/apply.hpp"
#include "git/profile.hpp"
#include "git/provider_write.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "platform/terminal.hpp"
#include "platform/text.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"

namespace cmd {

using i18n::T;
using platform::printErr;
using platform::printOut;
using platform::formatf;

int runGitProfileList(const cli::Invocation&) {
  vault::CLIVaultClient client;
  auto entries = git::listProfiles(client);
  if (!entries) {
    printErr(formatf("%v\n", entries.error()));
    return 1;
  }
  printOut(std::string(T("git.profile.list.header")) + "\n");
  for (const auto& entry : *entries) printOut(formatf("- %s\n", entry));
  return 0;
}

int runGitProfileSet(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  if (!namesAccepted(name)) return 1;
  if (!vault::runLoginGate()) return 1;
  vault::CLIVaultClient client;
  auto profile = git::loadProfile(client, name);
  if (!profile) {
    printErr(formatf("Failed to load profile: %v\n", profile.error()));
    return 1;
  }
  auto paths = git::defaultPaths();
  if (!paths) {
    printErr(formatf("Failed to resolve paths: %v\n", paths.error()));
    return 1;
  }
  if (auto s = git::applyProfile(*profile, *paths); !s) {
    printErr(formatf("Failed to apply profile: %v\n", s.error()));
    return 1;
  }
  printOut(formatf(T("git.profile.set.success"), name, vault::kProfileRoot, name) + "\n");
  return 0;
}

int runGitProfileDelete(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  if (!namesAccepted(name)) return 1;
  printOut(formatf(T("git.profile.delete.confirm"), name));
  auto answer = platform::terminal::readLine();
  if (!answer) {
    printErr(formatf("Failed to read input: %v\n", answer.error()));
    return 1;
  }
  std::string reply = platform::toLower(platform::trimSpace(*answer));
  if (reply != "yes" && reply != "y") {
    printOut(std::string(T("git.profile.delete.cancelled")) + "\n");
    return 0;
  }
  if (!vault::runLoginGate()) return 1;
  vault::CLIVaultClient client;
  if (auto s = git::deleteProfile(client, name); !s) {
    printErr(formatf("Failed to delete profile: %v\n", s.error()));
    return 1;
  }
  printOut(formatf(T("git.profile.delete.success"), name) + "\n");
  return 0;
}

}  // namespace cmd
