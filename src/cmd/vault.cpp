#include "cmd/cmd.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

int runVaultLogin(const cli::Invocation&) {
  vault::setAddr(vaultAddr());
  return loginOrReport() ? 0 : 1;
}

int runVaultStatus(const cli::Invocation&) {
  vault::setAddr(vaultAddr());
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
