#include "cmd/cmd.hpp"
#include "config/config.hpp"
#include "constants/constants.hpp"
#include "i18n/i18n.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

// The configured vault_addr, even when empty; the default address when no
// configuration can be loaded. VAULT_ADDR is not consulted.
std::string getVaultAddr() {
  auto cfg = config::Load();
  if (!cfg) return std::string(constants::DefaultVaultAddr);
  return cfg->VaultAddr;
}

int runVaultLogin(const cli::Invocation&) {
  vault::setAddr(getVaultAddr());
  return vault::loginOrReport() ? 0 : 1;
}

int runVaultStatus(const cli::Invocation&) {
  vault::setAddr(getVaultAddr());
  // The client has shown its own verdict; a sealed or unreachable server is
  // not a failure of this command.
  (void)vault::status();
  return 0;
}

}  // namespace

std::unique_ptr<cli::Command> newVaultCommand() {
  auto vault = cli::makeCommand("vault", std::string(i18n::T("vault.short")));
  vault->addChild(cli::makeCommand("login", std::string(i18n::T("vault.login.short")), "", cli::ArgRule::None, 0,
                                   runVaultLogin));
  vault->addChild(cli::makeCommand("status", std::string(i18n::T("vault.status.short")), "", cli::ArgRule::None,
                                   0, runVaultStatus));
  return vault;
}

}  // namespace cmd
