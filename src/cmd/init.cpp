#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cmd/cmd.hpp"
#include "cmd/confirm.hpp"
#include "cmd/report.hpp"
#include "config/config.hpp"
#include "constants/constants.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"
#include "vault/address.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"
#include "vault/server_list.hpp"

namespace cmd {
namespace {

// Whether s holds a control character, an ASCII or a C1 one: what a terminal
// would obey rather than show.
bool hasControls(const std::string& s) { return platform::withoutControls(s) != s; }

// Each server whose name or host holds a control character, with the
// reason; none when every entry is clean. Checked before anything is written,
// so that such an entry never reaches the file, a terminal or ssh.
std::vector<std::pair<std::string, std::string>> refusedServers(const std::map<std::string, std::string>& servers) {
  std::vector<std::pair<std::string, std::string>> refused;
  for (const auto& [name, host] : servers) {
    if (hasControls(name))
      refused.emplace_back(name, "name must not contain a control character");
    else if (hasControls(host))
      refused.emplace_back(name, "host must not contain a control character");
  }
  return refused;
}

int runInit(const cli::Invocation& inv) {
  if (!homeAccepted()) return 1;
  const std::string path = config::defaultPath();
  if (config::exists()) {
    say("init.exists", path);
    const std::string question = text("init.overwrite.prompt");
    if (!askYesDefaultNo(question, answeredYes(inv))) {
      say("init.cancelled");
      return 0;
    }
  }

  // The common rule: a re-run without VAULT_ADDR keeps the saved address.
  const std::string addr = vault::chooseAddr().url;
  vault::setAddr(addr);
  say("init.checking_login");
  if (!tokenOrLogin("init.login_needed")) return 1;

  say("init.fetching");
  auto fetched = vault::fetchConfig();
  if (!fetched) {
    fail("init.fetch_failed", fetched.error());
    say("init.fetch_hint", vault::kServerListPath);
    return 1;
  }

  const auto refused = refusedServers(fetched->servers);
  for (const auto& [name, why] : refused) fail("init.server_refused", name, why);
  if (!refused.empty()) return 1;

  config::Config cfg{addr, std::move(fetched->servers)};
  if (auto saved = config::save(cfg); !saved) return fail("init.save_failed", saved.error());

  std::string report = text("init.saved", path) + "\n\n" + text("servers.available") + "\n";
  for (const auto& [name, host] : cfg.servers)
    report += platform::formatf("  %s: %s\n", platform::withoutControls(name), platform::withoutControls(host));
  platform::printOut(report);
  return refreshServerFile(cfg);
}

}  // namespace

constinit const cli::CommandEntry kInitCommand{
    .use = "init", .shortKey = "init.short", .longKey = "init.long", .handler = runInit, .flags = kYesFlags};

}  // namespace cmd
