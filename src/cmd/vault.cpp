#include "cmd/cmd.hpp"
#include "config/config.hpp"
#include "constants/constants.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

// The configured vault_addr, even when empty; the default address when no
// configuration can be loaded. VAULT_ADDR is not consulted.
std::string getVaultAddr() {
  auto cfg = config::load();
  if (!cfg) return std::string(constants::kDefaultVaultAddr);
  return cfg->vaultAddr;
}

int runVaultLogin(const cli::Invocation&) {
  vault::setAddr(getVaultAddr());
  return loginOrReport() ? 0 : 1;
}

int runVaultStatus(const cli::Invocation&) {
  vault::setAddr(getVaultAddr());
  // The client has shown its own verdict; a sealed or unreachable server is
  // not a failure of this command.
  (void)vault::status();
  return 0;
}

constexpr cli::CommandEntry kVaultCommands[] = {
    {.use = "login", .shortKey = "vault.login.short", .handler = runVaultLogin},
    {.use = "status", .shortKey = "vault.status.short", .handler = runVaultStatus},
};

}  // namespace

constinit const cli::CommandEntry kVaultCommand{.use = "vault", .shortKey = "vault.short", .children = kVaultCommands};

}  // namespace cmd
