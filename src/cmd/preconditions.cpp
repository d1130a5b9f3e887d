// The checks every handler makes before touching Vault or ~/.ssh.
#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "git/names.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "vault/address.hpp"
#include "vault/login.hpp"
#include "vault/reach.hpp"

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

bool reportedServerDown(const platform::Error& e) {
  if (!vault::serverDown(e)) return false;
  platform::printErr(vault::serverDownText(e, vault::addrInUse()) + "\n");
  return true;
}

bool tokenOrLogin(i18n::Key loginText) {
  auto token = vault::tokenStatus();
  if (token) return true;
  if (reportedServerDown(token.error())) return false;
  say(loginText);
  return loginOrReport();
}

bool loginGate() {
  vault::setAddr(vault::chooseAddr().url);
  return tokenOrLogin("git.vault.login.required");
}

std::optional<vault::CLIVaultClient> loggedInClient(LoginPrompt prompt) {
  if (prompt == LoginPrompt::kNever) {
    vault::setAddr(vault::chooseAddr().url);
    auto token = vault::tokenStatus();
    if (token) return vault::CLIVaultClient();
    if (!reportedServerDown(token.error())) fail("json.login.required");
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
