#include <unistd.h>

#include <cerrno>

#include "cmd/cmd.hpp"
#include "config/config.hpp"
#include "constants/constants.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "platform/terminal.hpp"
#include "platform/text.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"
#include "vault/server_list.hpp"

namespace cmd {
namespace {

using platform::printErr;
using platform::printOut;
using platform::formatf;

// Only "y" or "Y" as the first word confirms.
bool confirmOverwrite(const std::string& path) {
  printOut("Config already exists at " + path + "\n");
  printOut("Overwrite? [y/N]: ");
  auto line = platform::terminal::readLineOrEnd();
  auto words = platform::fields(line ? *line : std::string());
  return !words.empty() && (words[0] == "y" || words[0] == "Y");
}

int runInit(const cli::Invocation&) {
  const std::string path = config::DefaultPath();
  if (config::Exists() && !confirmOverwrite(path)) {
    printOut("Cancelled\n");
    return 0;
  }

  const std::string addr = vault::getAddr();
  vault::setAddr(addr);
  printOut("Checking Vault authentication...\n");
  if (!vault::isLoggedIn()) {
    printOut("Not logged in to Vault. Starting OIDC login...\n");
    if (!vault::loginOrReport()) return 1;
  }

  printOut("Fetching server configuration from Vault...\n");
  auto fetched = vault::fetchConfig();
  if (!fetched) {
    printErr(formatf("Failed to fetch config from Vault: %v\n", fetched.error()));
    printOut(formatf("Make sure '%s' exists in Vault\n", vault::kServerListPath));
    return 1;
  }

  config::Config cfg{addr, std::move(fetched->servers)};
  if (auto saved = config::Save(cfg); !saved) {
    printErr(formatf("Failed to save config: %v\n", saved.error()));
    return 1;
  }

  std::string report = "Config saved to " + path + "\n\nAvailable servers:\n";
  for (const auto& [name, host] : cfg.Servers) report += formatf("  %s: %s\n", name, host);
  printOut(report);
  return 0;
}

}  // namespace

std::unique_ptr<cli::Command> newInitCommand() {
  return cli::makeCommand("init", std::string(i18n::T("init.short")), std::string(i18n::T("init.long")),
                          cli::ArgRule::None, 0, runInit);
}

}  // namespace cmd
