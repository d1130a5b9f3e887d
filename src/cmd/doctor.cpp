#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cmd/cmd.hpp"
#include "cmd/json_output.hpp"
#include "cmd/report.hpp"
#include "config/config.hpp"
#include "config/health.hpp"
#include "constants/constants.hpp"
#include "gh/health.hpp"
#include "git/health.hpp"
#include "gitconfig/binding_includes.hpp"
#include "platform/fs.hpp"
#include "platform/parallel.hpp"
#include "platform/terminal.hpp"
#include "platform/text.hpp"
#include "servers/health.hpp"
#include "servers/installed_check.hpp"
#include "ssh/cert.hpp"
#include "ssh/health.hpp"
#include "update/health.hpp"
#include "vault/health.hpp"
#include "vault/kv_client.hpp"
#include "vault/login.hpp"
#include "vault/parallel.hpp"

namespace cmd {
namespace {

// One line of the report: its id, whether it needs the network or Vault
// (left out by --offline), and the check itself.
struct Check {
  const char* id;
  bool online;
  // The lambdas stored here capture by value, since the table outlives the locals of checks() that
  // they were built from.
  std::function<health::Finding()> run;
};

// The address the Vault checks use (the common rule, as the git and gh
// commands), and the one `tarn ssh`, `tarn cert` and `tarn vault` use.
struct Addr {
  vault::Address common;
  vault::Address configured;
};

// A check of files under HOME: without HOME its paths would be read from,
// and its fixes aimed at, the current directory.
health::Finding underHome(const std::string& home, const char* id, health::Finding (*check)()) {
  // The check is not called at all in this case. The id is passed in because the failure must
  // carry it in place of the check's own finding.
  if (home.empty()) return health::failed(id, text("doctor.home.unset"), text("doctor.fix.home"));
  return check();
}

// The checks in the order they are reported.
std::vector<Check> checks(const Addr& addr) {
  const std::string home = platform::fs::homeDir();
  return {
      {"vault_client", false, [addr] { return vault::checkClient(addr.common, addr.configured); }},
      {"vault_server", true, [addr] { return vault::checkServer(addr.common.url); }},
      {"vault_token", true, [] { return vault::checkToken(); }},
      {"config", false, [home] { return underHome(home, "config", &config::checkFile); }},
      {"ssh_key", false, [home] { return underHome(home, "ssh_key", &ssh::checkKeyPair); }},
      {"ssh_certificate", false,
       [home] {
         return underHome(home, "ssh_certificate", [] { return ssh::checkCertificateFile(ssh::secondsNow()); });
       }},
      {"ssh_config", false,
       [] {
         auto paths = git::defaultPaths();
         if (!paths) return health::failed("ssh_config", paths.error().message, text("doctor.fix.home"));
         auto found = git::checkSSHConfig(*paths);
         if (found.verdict == health::Verdict::kFail) return found;
         // What plain ssh to the servers runs, when `ssh-config install` put it there.
         auto installPaths = servers::defaultPaths();
         if (!installPaths) return found;
         if (auto installed = servers::checkInstalled(*installPaths)) return *installed;
         return found;
       }},
      {"ssh_servers", false,
       [home] {
         if (home.empty()) return health::failed("ssh_servers", text("doctor.home.unset"), text("doctor.fix.home"));
         auto paths = servers::defaultPaths();
         if (!paths) return health::failed("ssh_servers", paths.error().message, text("doctor.fix.home"));
         return servers::checkServerFile(*paths);
       }},
      {"git_identity", false, [] { return git::checkIdentity(); }},
      {"git_bindings", false,
       [] {
         auto paths = git::defaultPaths();
         auto bindPaths = gitconfig::bindPaths();
         if (!paths || !bindPaths)
           return health::failed("git_bindings", text("doctor.home.unset"), text("doctor.fix.home"));
         return git::checkBindings(*paths, *bindPaths);
       }},
      {"gh_accounts", true,
       [] {
         // A token that does not work would only make every read fail.
         if (auto token = vault::checkToken();
             token.verdict != health::Verdict::kOk && token.verdict != health::Verdict::kWarn)
           return health::skipped("gh_accounts", text("doctor.gh.skip.token"));
         vault::CLIVaultClient client(health::kProgramTimeout);
         return gh::checkAccounts(client);
       }},
      {"kubectl", false, [] { return checkKubectl(); }},
      {"update", true, [] { return update::checkRelease(); }},
  };
}

std::string tag(health::Verdict verdict) {
  switch (verdict) {
    case health::Verdict::kOk:
      return text("doctor.tag.ok");
    case health::Verdict::kWarn:
      return text("doctor.tag.warn");
    case health::Verdict::kFail:
      return text("doctor.tag.fail");
    case health::Verdict::kSkip:
      break;
  }
  // Skip lands here, after the switch, so the function returns a value on each path.
  return text("doctor.tag.skip");
}

// The status word in its colour, for a terminal: ok green, warn yellow, fail
// red, skip dim.
std::string coloured(health::Verdict verdict, const std::string& word) {
  std::string_view sgr = "\033[2m";
  switch (verdict) {
    case health::Verdict::kOk:
      sgr = "\033[32m";
      break;
    case health::Verdict::kWarn:
      sgr = "\033[33m";
      break;
    case health::Verdict::kFail:
      sgr = "\033[31m";
      break;
    case health::Verdict::kSkip:
      break;
  }
  return std::string(sgr) + word + "\033[0m";
}

void printText(const std::vector<health::Finding>& found, size_t failed, size_t warned, size_t skipped) {
  const bool colour = platform::terminal::colourOnStdout();
  std::string out;
  for (const auto& f : found) {
    // Summaries and fixes quote what the checks read (a git identity, a file's
    // line): shown inert.
    out += (colour ? coloured(f.verdict, tag(f.verdict)) : tag(f.verdict)) + " " + f.id + ": " +
           platform::withoutControls(f.summary) + "\n";
    if (!f.fix.empty()) out += "       " + text("doctor.fix", platform::withoutControls(f.fix)) + "\n";
  }
  const size_t passed = found.size() - failed - warned - skipped;
  out += (warned == 1 ? text("doctor.summary.one", passed, warned, failed, skipped)
                      : text("doctor.summary", passed, warned, failed, skipped)) +
         "\n";
  platform::printOut(out);
}

void printDocument(const std::vector<health::Finding>& found, size_t failed, size_t warned, size_t skipped) {
  Json list = Json::array();
  for (const auto& f : found) {
    // A finding without a fix keeps its "fix" key with null, so readers of the JSON find the same
    // four keys in each entry.
    list.push_back(Json{{"id", f.id},
                        {"status", health::verdictName(f.verdict)},
                        {"summary", f.summary},
                        {"fix", f.fix.empty() ? Json(nullptr) : Json(f.fix)}});
  }
  printJson(Json{{"checks", std::move(list)}, {"failed", failed}, {"warned", warned}, {"skipped", skipped}});
}

int runDoctor(const cli::Invocation& inv) {
  const bool offline = inv.boolFlag("offline");
  const auto cfg = config::load();
  const char* env = std::getenv("VAULT_ADDR");
  const Addr addr{vault::chooseAddr(vault::AddrRule::kCommon, env, cfg),
                  vault::chooseAddr(vault::AddrRule::kConfigured, env, cfg)};
  // Set once, before any check runs: the clients started side by side read it.
  vault::setAddr(addr.common.url);
  const auto table = checks(addr);
  std::vector<health::Finding> found(table.size());
  (void)platform::forEachBounded(table.size(), vault::parallelRuns(), [&](size_t i) -> platform::Status {
    if (offline && table[i].online) {
      found[i] = health::skipped(table[i].id, text("doctor.skip.offline"));
      return {};
    }
    // Whatever a check's programs would show is kept from the report.
    platform::HeldOutput dropped;
    platform::HoldOutput hold(&dropped);
    found[i] = table[i].run();
    return {};
  });
  size_t failed = 0, warned = 0, skipped = 0;
  for (const auto& f : found) {
    failed += f.verdict == health::Verdict::kFail;
    warned += f.verdict == health::Verdict::kWarn;
    skipped += f.verdict == health::Verdict::kSkip;
  }
  if (inv.boolFlag("json"))
    printDocument(found, failed, warned, skipped);
  else
    printText(found, failed, warned, skipped);
  return failed > 0 ? 1 : 0;
}

constexpr cli::FlagEntry kDoctorFlags[] = {
    {.name = "json", .kind = cli::FlagKind::kBool, .usageKey = "json.flag"},
    {.name = "offline", .kind = cli::FlagKind::kBool, .usageKey = "doctor.flag.offline"},
};

}  // namespace

constinit const cli::CommandEntry kDoctorCommand{
    .use = "doctor", .shortKey = "doctor.short", .longKey = "doctor.long", .handler = runDoctor, .flags = kDoctorFlags};

}  // namespace cmd
