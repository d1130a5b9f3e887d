#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "vault/address.hpp"
#include "vault/client.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

int runVaultLogin(const cli::Invocation&) {
  vault::setAddr(vaultAddr());
  return loginOrReport() ? 0 : 1;
}

int runVaultStatus(const cli::Invocation&) {
  const vault::Address addr = vault::chooseAddr(vault::AddrRule::kConfigured);
  vault::setAddr(addr.url);
  // Which program answers matters when both vault and bao could: it is named
  // first, or, when none can be started, why not.
  auto program = vault::clientProgram();
  auto path = program ? platform::lookPath(*program) : platform::Result<std::string>(std::unexpected(program.error()));
  if (!path) {
    failWith(path.error());
    return 0;
  }
  say("vault.status.client", *path);
  // Which server answers below: VAULT_ADDR may name another one.
  say("vault.status.address", addr.url.empty() ? std::string("\"\"") : platform::withoutControls(addr.url),
      vault::sourceText(addr.source));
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
