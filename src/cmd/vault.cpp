#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "platform/process.hpp"
#include "vault/client.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

int runVaultLogin(const cli::Invocation&) {
  vault::setAddr(vaultAddr());
  return loginOrReport() ? 0 : 1;
}

int runVaultStatus(const cli::Invocation&) {
  vault::setAddr(vaultAddr());
  // Which program answers matters when both vault and bao could: it is named
  // first, or, when none can be started, why not.
  auto program = vault::clientProgram();
  auto path = program ? platform::lookPath(*program) : platform::Result<std::string>(std::unexpected(program.error()));
  if (!path) {
    failWith(path.error());
    return 0;
  }
  say("vault.status.client", *path);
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
