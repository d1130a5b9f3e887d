#include "ssh/ssh.hpp"

#include <time.h>

#include <cstdint>
#include <limits>

#include "change/show.hpp"
#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "config/config.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "ssh/cert.hpp"
#include "ssh/renew.hpp"
#include "vault/address.hpp"
#include "vault/login.hpp"

namespace cmd {
namespace {

// "2026-12-15 16:05:00 KST" in the local time zone; "@<seconds>" for a time
// the calendar functions cannot show.
std::string localTime(uint64_t seconds) {
  struct tm tm {};
  char buf[64];
  const auto t = static_cast<time_t>(seconds);
  if (seconds <= static_cast<uint64_t>(std::numeric_limits<time_t>::max()) && ::localtime_r(&t, &tm) != nullptr &&
      ::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm) > 0)
    return buf;
  return "@" + std::to_string(seconds);
}

int connectTo(const std::string& host) {
  say("ssh.connecting", host);
  if (auto connected = ssh::connect(host); !connected) return fail("ssh.connect_failed", connected.error());
  return 0;
}

int runSsh(const cli::Invocation& inv) {
  const std::string& name = inv.args.at(0);
  if (!homeAccepted()) return 1;
  auto cfg = config::load();
  if (!cfg) return failWith(cfg.error());

  auto server = cfg->servers.find(name);
  if (server == cfg->servers.end()) {
    std::string out =
        text("ssh.unknown_server", platform::withoutControls(name)) + "\n" + text("servers.available") + "\n";
    for (const auto& [known, host] : cfg->servers) out += platform::formatf("  %s\n", platform::withoutControls(known));
    platform::printErr(out);
    return 1;
  }
  const std::string& host = server->second;

  // The configured address, even an empty one; no token check here.
  vault::setAddr(vault::chooseAddr(vault::AddrRule::kConfigured, nullptr, cfg).url);

  // A certificate that passes the reuse test: with --reuse it saves the Vault
  // run; without, it bounds how long Vault may keep us waiting.
  const auto atHand = ssh::usableCertificate(ssh::secondsNow());
  if (inv.boolFlag("reuse") && atHand) {
    if (atHand->validBefore == ssh::kForever)
      say("ssh.reusing.forever");
    else
      say("ssh.reusing", localTime(atHand->validBefore));
    return connectTo(host);
  }

  say("ssh.signing");
  ssh::RenewLimits limits;
  if (atHand) limits.total = ssh::kSignBoundWithCertificate;
  if (auto signed_ = ssh::signUnderLock(limits); !signed_) {
    // Vault down or refusing: the certificate in place still opens the door
    // while it passes the same test as a reused one.
    auto cert = ssh::usableCertificate(ssh::secondsNow());
    if (!cert) {
      fail("ssh.sign_failed", signed_.error());
      if (!platform::fs::exists(ssh::getKeyPath() + ".pub"))
        platform::printErr(text("ssh.key.hint", change::displayPath(ssh::getKeyPath(), platform::fs::homeDir())) +
                           "\n");
      reportedServerDown(signed_.error());
      return 1;
    }
    if (cert->validBefore == ssh::kForever)
      platform::printErr(text("ssh.sign_failed.fallback.forever", signed_.error()) + "\n");
    else
      platform::printErr(text("ssh.sign_failed.fallback", signed_.error(), localTime(cert->validBefore)) + "\n");
  }
  return connectTo(host);
}

constexpr cli::FlagEntry kSshFlags[] = {
    {.name = "reuse", .shorthand = 'r', .kind = cli::FlagKind::kBool, .usageKey = "ssh.flag.reuse"},
};

}  // namespace

constinit const cli::CommandEntry kSshCommand{.use = "ssh [server]",
                                              .shortKey = "ssh.short",
                                              .longKey = "ssh.long",
                                              .rule = cli::ArgRule::kExactly,
                                              .count = 1,
                                              .handler = runSsh,
                                              .flags = kSshFlags,
                                              .args = kServerArg};

}  // namespace cmd
