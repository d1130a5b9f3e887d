// The checks every handler makes before touching Vault or ~/.ssh.
#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "git/names.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "vault/address.hpp"
#include "vault/login.hpp"

namespace cmd {

bool namesAccepted(const std::string& profile, const std::string* provider) {
  auto checked = git::validateProfileName(profile);
  if (checked && provider) checked = git::validateProviderName(*provider);
  if (!checked) failWith(checked.error());
  return bool(checked);
}

bool homeAccepted() {
  const std::string home = platform::fs::homeDir();
  if (home.empty()) {
    fail("home.unset");
    return false;
  }
  if (home.front() != '/') {
    fail("home.relative", home);
    return false;
  }
  return true;
}

std::string vaultAddr() { return vault::chooseAddr(vault::AddrRule::kConfigured).url; }

bool loginOrReport() {
  if (auto s = vault::login(); !s) {
    platform::printErr(platform::formatf("Vault login failed: %v\n", s.error()));
    return false;
  }
  return true;
}

bool loginGate() {
  vault::setAddr(vault::chooseAddr().url);
  if (vault::isLoggedIn()) return true;
  say("git.vault.login.required");
  return loginOrReport();
}

std::optional<vault::CLIVaultClient> loggedInClient(LoginPrompt prompt) {
  if (prompt == LoginPrompt::kNever) {
    vault::setAddr(vault::chooseAddr().url);
    if (vault::isLoggedIn()) return vault::CLIVaultClient();
    fail("json.login.required");
    return std::nullopt;
  }
  if (!loginGate()) return std::nullopt;
  return vault::CLIVaultClient();
}

std::optional<vault::CLIVaultClient> profileClient(const std::string& profile, const std::string* provider,
                                                   HomeUse home, LoginPrompt prompt) {
  if (!namesAccepted(profile, provider)) return std::nullopt;
  if (home == HomeUse::kWrites && !homeAccepted()) return std::nullopt;
  return loggedInClient(prompt);
}

}  // namespace cmd
