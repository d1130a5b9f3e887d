#include "cmd/cmd.hpp"
#include "config/config.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "ssh/ssh.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

using platform::printErr;
using platform::printOut;
using platform::formatf;

int runSsh(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  auto cfg = config::Load();
  if (!cfg) {
    printErr(formatf("%v\n", cfg.error()));
    return 1;
  }

  auto server = cfg->Servers.find(name);
  if (server == cfg->Servers.end()) {
    std::string text = formatf("Unknown server: %s\n", name) + "Available servers:\n";
    for (const auto& [known, host] : cfg->Servers) text += formatf("  %s\n", known);
    printErr(text);
    return 1;
  }
  const std::string& host = server->second;

  // The configured address, even an empty one; no token check here.
  vault::setAddr(cfg->VaultAddr);
  printOut("Signing SSH certificate...\n");
  if (auto signed_ = ssh::signCertificate(); !signed_) {
    printErr(formatf("Certificate signing failed: %v\n", signed_.error()));
    return 1;
  }

  printOut(formatf("Connecting to %s...\n", host));
  if (auto connected = ssh::connect(host); !connected) {
    printErr(formatf("SSH connection failed: %v\n", connected.error()));
    return 1;
  }
  return 0;
}

}  // namespace

std::unique_ptr<cli::Command> newSshCommand() {
  return cli::makeCommand("ssh [server]", std::string(i18n::T("ssh.short")), std::string(i18n::T("ssh.long")),
                          cli::ArgRule::Exactly, 1, runSsh);
}

}  // namespace cmd
