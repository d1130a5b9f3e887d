/*
 * Runs the Vault client and turns its exit code and output into health findings, one each for the
 * client, the server and the token. Each check first makes sure the program can be found, then
 * runs one command through runQuiet and tests for a timeout before it looks at anything else in
 * the result. checkServer and checkToken report a skip when there is no client, a condition that
 * checkClient reports as a failure.
 */
#include "vault/health.hpp"

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "vault/client.hpp"
#include "vault/kv_json.hpp"

namespace vault {

using health::text;
using platform::RunSpec;
using platform::StreamMode;

namespace {

constexpr const char* kClientId = "vault_client";
constexpr const char* kServerId = "vault_server";
constexpr const char* kTokenId = "vault_token";
constexpr int64_t kTokenWarnSeconds = 3600;

// The client gets no standard input, so it cannot wait for an answer, and both output streams are
// collected, so nothing it prints reaches the user's terminal directly.
platform::RunResult runQuiet(std::vector<std::string> args) {
  return runClient(RunSpec{.args = std::move(args),
                           .in = StreamMode::kNull,
                           .out = StreamMode::kCollect,
                           .err = StreamMode::kCollect,
                           .timeout = health::kProgramTimeout});
}

// Where the client tarn would run lives: vault, bao or TARN_VAULT_CLIENT.
platform::Result<std::string> clientPath() {
  auto program = clientProgram();
  if (!program) return std::unexpected(program.error());
  return platform::lookPath(*program);
}

health::Finding timedOut(const char* id, const char* call, const std::string& fix) {
  return health::failed(id, text("doctor.program.timed_out", call, health::kProgramTimeout.count() / 1000), fix);
}

// Whether a failed lookup was the server turning the token down, as opposed
// to a server that is sealed, down or out of reach.
bool tokenRefused(const std::string& err) {
  // The client's exit status does not separate these cases here, so its stderr is searched for
  // wording. "Code: 403" means the server answered and refused; a refused network connection
  // matches none of these.
  for (const char* sign : {"Code: 403", "permission denied", "missing client token", "invalid token"})
    if (err.find(sign) != std::string::npos) return true;
  return false;
}

}  // namespace

health::Finding checkClient(const Address& addr, const Address& configured) {
  auto found = clientPath();
  if (!found) return health::failed(kClientId, text("doctor.vault.client.missing"), text("doctor.vault.fix.install"));
  auto r = runQuiet({"version"});
  if (r.timedOut)
    return timedOut(kClientId, (clientName() + " version").c_str(), text("doctor.vault.fix.client", clientName()));
  std::string version = health::firstLine(r.out);
  if (!r.ok() || version.empty())
    return health::failed(kClientId, text("doctor.vault.client.broken", *found, *r.error),
                          text("doctor.vault.fix.install"));
  std::string summary =
      text("doctor.vault.client.ok", platform::withoutControls(*found), platform::withoutControls(version),
           platform::withoutControls(addr.url), sourceText(addr.source));
  if (addr.source == AddrSource::kEnvironment && configured.source == AddrSource::kConfigFile &&
      configured.url != addr.url) {
    const std::string env = platform::withoutControls(addr.url);
    // An empty configured address is shown as a pair of quotes, so that the message does not have
    // a gap where the address belongs.
    const std::string cfg = configured.url.empty() ? "\"\"" : platform::withoutControls(configured.url);
    return health::warn(kClientId, summary + "; " + text("doctor.vault.addr.differs", cfg, env, cfg),
                        text("doctor.vault.fix.addr", cfg));
  }
  return health::ok(kClientId, summary);
}

health::Finding checkServer(const std::string& addr) {
  if (!clientPath()) return health::skipped(kServerId, text("doctor.vault.skip.client"));
  auto r = runQuiet({"status"});
  if (r.timedOut) return timedOut(kServerId, (clientName() + " status").c_str(), text("doctor.vault.fix.network"));
  if (r.exitCode == 0) return health::ok(kServerId, text("doctor.vault.server.ok", addr));
  // The client's own rule: 2 is a sealed server, anything else an error.
  if (r.exitCode == 2)
    return health::failed(kServerId, text("doctor.vault.server.sealed", addr), text("doctor.vault.fix.sealed"));
  std::string why = health::firstLine(r.err);
  // A client that printed nothing on stderr may still have a run error that explains the failure;
  // without either, the reason stays empty.
  if (why.empty()) why = r.error ? r.error->message : std::string();
  return health::failed(kServerId, text("doctor.vault.server.unreachable", addr, why),
                        text("doctor.vault.fix.network"));
}

health::Finding checkToken() {
  if (!clientPath()) return health::skipped(kTokenId, text("doctor.vault.skip.client"));
  // stdout holds the token itself: it is parsed for its time to live and
  // then forgotten.
  auto r = runQuiet({"token", "lookup", "-format=json"});
  if (r.timedOut) return timedOut(kTokenId, (clientName() + " token lookup").c_str(), text("doctor.vault.fix.network"));
  // A lookup that failed for another reason says nothing about the token, so it is skipped rather
  // than failed, and the user is not told to log in because of a server that is down.
  if (!r.ok() && !tokenRefused(r.err)) return health::skipped(kTokenId, text("doctor.vault.skip.no_answer"));
  if (!r.ok()) return health::failed(kTokenId, text("doctor.vault.token.invalid"), text("doctor.vault.fix.login"));
  auto ttl = parseTokenTTL(r.out);
  // The lookup itself succeeded, so an answer that cannot be parsed is only a warning.
  if (!ttl)
    return health::warn(kTokenId, text("doctor.vault.token.unreadable", ttl.error()), text("doctor.vault.fix.login"));
  // Zero means the token does not expire. It has to be tested before the threshold, or such a
  // token would be reported as about to run out.
  if (*ttl == 0) return health::ok(kTokenId, text("doctor.vault.token.forever"));
  // 3599 seconds left gives the warning, 3600 does not.
  if (*ttl < kTokenWarnSeconds)
    return health::warn(kTokenId, text("doctor.vault.token.short", health::duration(*ttl)),
                        text("doctor.vault.fix.login"));
  return health::ok(kTokenId, text("doctor.vault.token.ok", health::duration(*ttl)));
}

}  // namespace vault
