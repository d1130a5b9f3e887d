// tarn cert: the Vault-signed SSH certificate on its own, shown, renewed, and
// kept valid for plain ssh (`cert ensure`, which ssh runs through the server
// file of `tarn ssh-config install`).
#include <time.h>

#include <cerrno>
#include <chrono>
#include <limits>

#include "change/show.hpp"
#include "cmd/cmd.hpp"
#include "cmd/json_output.hpp"
#include "cmd/report.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "ssh/agent.hpp"
#include "ssh/cert_status.hpp"
#include "ssh/first_key.hpp"
#include "ssh/renew.hpp"
#include "ssh/ssh.hpp"
#include "vault/address.hpp"
#include "vault/client.hpp"
#include "vault/login.hpp"
#include "vault/reach.hpp"

namespace cmd {
namespace {

// How long `cert ensure` lets Vault sign: ssh waits for it.
constexpr auto kEnsureSignTimeout = std::chrono::seconds(30);

std::string shown(const std::string& path) { return change::displayPath(path, platform::fs::homeDir()); }

// "2026-12-15 14:30:00 UTC"; "@<seconds>" for a time the calendar functions
// cannot show. `iso`: "2026-12-15T14:30:00Z".
std::string utcTime(uint64_t seconds, bool iso = false) {
  struct tm tm {};
  char buf[64];
  const auto t = static_cast<time_t>(seconds);
  if (seconds <= static_cast<uint64_t>(std::numeric_limits<time_t>::max()) && ::gmtime_r(&t, &tm) != nullptr &&
      ::strftime(buf, sizeof buf, iso ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S UTC", &tm) > 0)
    return buf;
  return "@" + std::to_string(seconds);
}

// "2d 3h", "1h 5m", "5m 30s", "45s".
std::string duration(uint64_t seconds) {
  const uint64_t d = seconds / 86400, h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
  if (d > 0) return platform::formatf("%dd %dh", static_cast<long long>(d), static_cast<long long>(h));
  if (h > 0) return platform::formatf("%dh %dm", static_cast<long long>(h), static_cast<long long>(m));
  if (m > 0) return platform::formatf("%dm %ds", static_cast<long long>(m), static_cast<long long>(s));
  return platform::formatf("%ds", static_cast<long long>(s));
}

std::string validUntil(const ssh::Certificate& cert) {
  return cert.validBefore == ssh::kForever ? text("cert.never_expires") : utcTime(cert.validBefore);
}

// The state's name in --json, and the one line on stderr for a certificate
// that cannot be used (empty for one that can).
struct Verdict {
  std::string_view state;
  std::string problem;
};

Verdict verdictOf(const ssh::CertStatus& st) {
  const std::string cert = shown(ssh::getCertPath());
  const std::string key = shown(ssh::getKeyPath() + ".pub");
  switch (st.certFile) {
    case ssh::CertFile::kMissing:
      return {"missing", text("cert.status.missing", cert)};
    case ssh::CertFile::kUnreadable:
      return {"unreadable", text("cert.status.unreadable", cert, *st.error)};
    case ssh::CertFile::kMalformed:
      return {"malformed", text("cert.status.malformed", cert, *st.error)};
    case ssh::CertFile::kRead:
      break;
  }
  if (st.keyFile == ssh::KeyFile::kMissing) return {"no_public_key", text("cert.status.no_key", key)};
  if (st.keyFile == ssh::KeyFile::kUnreadable)
    return {"unreadable_public_key", text("cert.status.bad_key", key, *st.error)};
  switch (*st.check) {
    case ssh::CertCheck::kUsable:
      return {"valid", ""};
    case ssh::CertCheck::kEndsSoon:
      return {"ends_soon", ""};
    case ssh::CertCheck::kOtherKey:
      return {"other_key", text("cert.status.other_key", key)};
    case ssh::CertCheck::kNotUser:
      return {"host_certificate", text("cert.status.not_user")};
    case ssh::CertCheck::kNoPrincipal:
      return {"no_principal", text("cert.status.no_principal", ssh::kRemoteUser)};
    case ssh::CertCheck::kNotYetValid:
      return {"not_yet_valid", text("cert.status.not_yet_valid", utcTime(st.cert->validAfter))};
    case ssh::CertCheck::kExpired:
      return {"expired", text("cert.status.expired", utcTime(st.cert->validBefore))};
  }
  return {"unknown", ""};
}

Json statusJson(const ssh::CertStatus& st, const Verdict& verdict, uint64_t now) {
  Json out;
  out["path"] = ssh::getCertPath();
  out["state"] = verdict.state;
  out["usable"] = st.usable();
  out["passes_reuse_test"] = st.check == ssh::CertCheck::kUsable;
  out["belongs_to_key"] = nullptr;
  if (st.check) out["belongs_to_key"] = *st.check != ssh::CertCheck::kOtherKey;
  out["public_key_path"] = ssh::getKeyPath() + ".pub";
  if (st.cert) {
    const auto& c = *st.cert;
    out["key_id"] = c.keyId;
    out["principals"] = c.principals;
    out["valid_from"] = utcTime(c.validAfter, true);
    out["valid_to"] = c.validBefore == ssh::kForever ? Json(nullptr) : Json(utcTime(c.validBefore, true));
    out["seconds_left"] =
        c.validBefore == ssh::kForever ? Json(nullptr) : Json(c.validBefore > now ? c.validBefore - now : 0);
  }
  out["problem"] = verdict.problem.empty() ? Json(nullptr) : Json(verdict.problem);
  return out;
}

std::string statusText(const ssh::CertStatus& st, uint64_t now) {
  std::string out = text("cert.status.path", shown(ssh::getCertPath())) + "\n";
  if (!st.cert) return out;
  const auto& c = *st.cert;
  std::string principals;
  for (const auto& p : c.principals) principals += (principals.empty() ? "" : ", ") + p;
  // Both come from the certificate as Vault signed it: shown, never obeyed.
  out += text("cert.status.key_id", platform::withoutControls(c.keyId)) + "\n";
  out += text("cert.status.principals", platform::withoutControls(principals)) + "\n";
  out += text("cert.status.valid_from", utcTime(c.validAfter)) + "\n";
  out += text("cert.status.valid_to", validUntil(c)) + "\n";
  if (c.validBefore == ssh::kForever)
    out += text("cert.status.time_left", text("cert.never_expires")) + "\n";
  else
    out += text("cert.status.time_left", duration(c.validBefore > now ? c.validBefore - now : 0)) + "\n";
  const std::string key = shown(ssh::getKeyPath() + ".pub");
  if (st.check == ssh::CertCheck::kOtherKey)
    out += text("cert.status.belongs.no", key) + "\n";
  else if (st.check)
    out += text("cert.status.belongs.yes", key) + "\n";
  if (st.check == ssh::CertCheck::kUsable)
    out += text("cert.status.reuse.yes") + "\n";
  else
    out += text("cert.status.reuse.no") + "\n";
  return out;
}

int runCertStatus(const cli::Invocation& inv) {
  if (!homeAccepted()) return 1;
  const uint64_t now = ssh::secondsNow();
  const ssh::CertStatus st = ssh::certificateStatus(now);
  const Verdict verdict = verdictOf(st);
  if (inv.boolFlag("json"))
    printJson(statusJson(st, verdict, now));
  else
    platform::printOut(statusText(st, now));
  if (st.usable()) return 0;
  platform::printErr(verdict.problem + "\n");
  return 1;
}

// The agent step of a renewal; its trouble is a warning, never a failure.
void addToAgent(const std::string& certPath, bool mayPrompt, bool quietWhenAdded) {
  auto certText = platform::fs::readFile(certPath);
  platform::Result<ssh::AgentOutcome> added =
      certText ? ssh::addToAgent(*certText, ssh::secondsNow(), mayPrompt) : platform::fail(certText.error());
  if (!added) {
    platform::printErr(text("cert.agent.failed", added.error()) + "\n");
  } else if (*added == ssh::AgentOutcome::kNoAgent) {
    platform::printErr(text("cert.agent.none") + "\n");
  } else if (!quietWhenAdded) {
    say("cert.agent.added");
  }
}

int runCertRenew(const cli::Invocation& inv) {
  if (!homeAccepted()) return 1;
  if (!keyPairReady()) return 1;
  // The address `tarn vault login` logs in to, then the common token check.
  vault::setAddr(vaultAddr());
  if (!tokenOrLogin("git.vault.login.required")) return 1;
  say("ssh.signing");
  auto renewed = ssh::renewCertificate(false);
  if (!renewed) {
    fail("ssh.sign_failed", renewed.error());
    reportedServerDown(renewed.error());
    return 1;
  }
  say("cert.renew.success", validUntil(renewed->cert));
  if (inv.boolFlag("agent")) addToAgent(ssh::getCertPath(), true, false);
  return 0;
}

// Why a renewal by `cert ensure` failed, in its one line: the server's state
// when that was the reason, the login hint when the token was, else the error.
int reportEnsureFailure(const platform::Error& err) {
  if (vault::serverDown(err)) return fail("cert.ensure.failed", vault::serverDownText(err, vault::addrInUse()));
  // Said plainly, instead of ssh's bare "Permission denied (publickey)".
  // The check only asks the client about its token; it never logs in.
  auto client = vault::clientProgram();
  if (client && platform::lookPath(*client)) {
    if (auto token = vault::tokenStatus(); !token) {
      if (vault::serverDown(token.error()))
        return fail("cert.ensure.failed", vault::serverDownText(token.error(), vault::addrInUse()));
      platform::printErr(text("cert.ensure.login") + "\n");
      return 0;
    }
  }
  return fail("cert.ensure.failed", err);
}

// Run by ssh before it reads the certificate (stdin and stdout are the null
// device, stderr the user's): never a prompt, never a login, one line at most.
int runCertEnsure(const cli::Invocation& inv) {
  if (!homeAccepted()) return 1;
  // The common case costs two small file reads: no Vault run, no lock.
  const uint64_t now = ssh::secondsNow();
  if (ssh::usableCertificate(now)) return 0;
  vault::setAddr(vaultAddr());
  // A certificate that still logs in, only too close to its end for the
  // reuse test: Vault gets a short while, then ssh goes on with that one.
  const ssh::CertStatus current = ssh::certificateStatus(now);
  ssh::RenewLimits limits{.signTimeout = kEnsureSignTimeout};
  if (current.usable()) limits.total = ssh::kSignBoundWithCertificate;
  auto renewed = ssh::renewCertificate(true, limits);
  if (!renewed) {
    // Only a Vault that keeps us waiting (or another run's signing that does)
    // makes the old one do; a token problem still gets its hint.
    const bool noAnswer = vault::serverDown(renewed.error()) || renewed.error().sysErrno == EWOULDBLOCK;
    if (noAnswer && current.usable() && current.cert) {
      const auto& c = *current.cert;
      if (c.validBefore == ssh::kForever)
        platform::printErr(text("ssh.sign_failed.fallback.forever", renewed.error()) + "\n");
      else
        platform::printErr(text("ssh.sign_failed.fallback", renewed.error(), utcTime(c.validBefore)) + "\n");
      return 0;
    }
    return reportEnsureFailure(renewed.error());
  }
  if (renewed->renewal == ssh::Renewal::kSigned && inv.boolFlag("agent")) addToAgent(ssh::getCertPath(), false, true);
  return 0;
}

constexpr cli::FlagEntry kStatusFlags[] = {
    {.name = "json", .kind = cli::FlagKind::kBool, .usageKey = "cert.flag.json"},
};

constexpr cli::FlagEntry kAgentFlags[] = {
    {.name = "agent", .kind = cli::FlagKind::kBool, .usageKey = "cert.flag.agent"},
};

constexpr cli::CommandEntry kCertCommands[] = {
    {.use = "status",
     .shortKey = "cert.status.short",
     .longKey = "cert.status.long",
     .rule = cli::ArgRule::kExactly,
     .count = 0,
     .handler = runCertStatus,
     .flags = kStatusFlags},
    {.use = "renew",
     .shortKey = "cert.renew.short",
     .longKey = "cert.renew.long",
     .rule = cli::ArgRule::kExactly,
     .count = 0,
     .handler = runCertRenew,
     .flags = kAgentFlags},
    {.use = "ensure",
     .shortKey = "cert.ensure.short",
     .longKey = "cert.ensure.long",
     .rule = cli::ArgRule::kExactly,
     .count = 0,
     .handler = runCertEnsure,
     .flags = kAgentFlags},
};

}  // namespace

bool keyPairReady() {
  auto made = ssh::ensureKeyPair();
  if (!made) {
    fail("ssh.key.create_failed", shown(ssh::getKeyPath()), made.error());
    return false;
  }
  if (*made == ssh::KeyPairState::kCreated) say("ssh.key.created", shown(ssh::getKeyPath()));
  return true;
}

constinit const cli::CommandEntry kCertCommand{
    .use = "cert", .shortKey = "cert.short", .longKey = "cert.long", .children = kCertCommands};

}  // namespace cmd
