#include "ssh/ssh.hpp"
#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "config/config.hpp"
#include "platform/format.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

int runSsh(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  if (!homeAccepted()) return 1;
  auto cfg = config::Load();
  if (!cfg) return failWith(cfg.error());

  auto server = cfg->Servers.find(name);
  if (server == cfg->Servers.end()) {
    std::string out = text("ssh.unknown_server", name) + "\n" + text("servers.available") + "\n";
    for (const auto& [known, host] : cfg->Servers) out += platform::formatf("  %s\n", known);
    platform::printErr(out);
    return 1;
  }
  const std::string& host = server->second;

  // The configured address, even an empty one; no token check here.
  vault::setAddr(cfg->VaultAddr);
  say("ssh.signing");
  if (auto signed_ = ssh::signCertificate(); !signed_) return fail("ssh.sign_failed", signed_.error());

  say("ssh.connecting", host);
  if (auto connected = ssh::connect(host); !connected) return fail("ssh.connect_failed", connected.error());
  return 0;
}

}  // namespace

constinit const cli::CommandEntry kSshCommand{.use = "ssh [server]",
                                              .shortKey = "ssh.short",
                                              .longKey = "ssh.long",
                                              .rule = cli::ArgRule::Exactly,
                                              .count = 1,
                                              .handler = runSsh,
                                              .completeArgs = completeServerNames};

}  // namespace cmd
