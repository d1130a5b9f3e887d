#include "cmd/cmd.hpp"
#include "i18n/i18n.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newVaultCommand() {
  auto vault = cli::makeCommand("vault", std::string(i18n::T("vault.short")));
  vault->addChild(cli::makeCommand("login", std::string(i18n::T("vault.login.short")), "", cli::ArgRule::None, 0,
                                   notAvailable));
  vault->addChild(cli::makeCommand("status", std::string(i18n::T("vault.status.short")), "", cli::ArgRule::None,
                                   0, notAvailable));
  return vault;
}

}  // namespace cmd
