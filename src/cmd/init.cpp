#include "cmd/cmd.hpp"
#include "cmd/confirm.hpp"
#include "cmd/report.hpp"
#include "config/config.hpp"
#include "constants/constants.hpp"
#include "platform/format.hpp"
#include "vault/address.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"
#include "vault/server_list.hpp"

namespace cmd {
namespace {

int runInit(const cli::Invocation&) {
  if (!homeAccepted()) return 1;
  const std::string path = config::defaultPath();
  if (config::exists()) {
    say("init.exists", path);
    if (!askYesDefaultNo(text("init.overwrite.prompt"))) {
      say("init.cancelled");
      return 0;
    }
  }

  // The common rule: a re-run without VAULT_ADDR keeps the saved address.
  const std::string addr = vault::chooseAddr().url;
  vault::setAddr(addr);
  say("init.checking_login");
  if (!vault::isLoggedIn()) {
    say("init.login_needed");
    if (!loginOrReport()) return 1;
  }

  say("init.fetching");
  auto fetched = vault::fetchConfig();
  if (!fetched) {
    fail("init.fetch_failed", fetched.error());
    say("init.fetch_hint", vault::kServerListPath);
    return 1;
  }

  config::Config cfg{addr, std::move(fetched->servers)};
  if (auto saved = config::save(cfg); !saved) return fail("init.save_failed", saved.error());

  std::string report = text("init.saved", path) + "\n\n" + text("servers.available") + "\n";
  for (const auto& [name, host] : cfg.servers) report += platform::formatf("  %s: %s\n", name, host);
  platform::printOut(report);
  return refreshServerFile(cfg);
}

}  // namespace

constinit const cli::CommandEntry kInitCommand{
    .use = "init", .shortKey = "init.short", .longKey = "init.long", .handler = runInit};

}  // namespace cmd
