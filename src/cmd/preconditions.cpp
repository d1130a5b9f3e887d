// The checks every handler makes before touching Vault or ~/.ssh.
#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "git/names.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "vault/address.hpp"
#include "vault/connect.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"
#include "vault/reach.hpp"

namespace cmd {

// Reports at most one problem: the provider is looked at only if the profile name passed. A null
// provider means there is none to check.
bool namesAccepted(const std::string& profile, const std::string* provider) {
  auto checked = git::validateProfileName(profile);
  if (checked && provider) checked = git::validateProviderName(*provider);
  if (!checked) failWith(checked.error());
  return bool(checked);
}

bool homeAccepted() {
  const std::string home = platform::fs::homeDir();
  // Must come before the front() test below, which is undefined on an empty string.
  if (home.empty()) {
    fail("home.unset");
    return false;
  }
  // "/home/me" passes; "home/me" is refused, as paths built from it would depend on the current
  // directory.
  if (home.front() != '/') {
    fail("home.relative", home);
    return false;
  }
  return true;
}

// Only answers the question: unlike the login gate, it does not set the address it finds.
std::string vaultAddr() { return vault::chooseAddr(vault::AddrRule::kConfigured).url; }

bool loginOrReport() {
  if (auto s = vault::login(); !s) {
    platform::printErr(platform::formatf("Vault login failed: %v\n", s.error()));
    return false;
  }
  return true;
}

// True means the message has already been printed, so the caller must stop without reporting
// again. On false nothing was printed and the error is still the caller's to handle.
bool reportedServerDown(const platform::Error& e) {
  if (!vault::serverDown(e)) return false;
  platform::printErr(vault::serverDownText(e, vault::addrInUse()) + "\n");
  return true;
}

// Only a sealed Vault gets the longer explanation; other errors, even those serverDown would
// accept, keep their own text.
std::string signFailureReason(const platform::Error& e) {
  if (e.kind == platform::ErrorKind::kSealed) return vault::serverDownText(e, vault::addrInUse());
  return platform::formatf("%v", e);
}

// Expects the address to be set already. A server that is down ends the attempt before the login
// text, since a login could not succeed either. Any other token error leads to that text and then
// the login.
bool tokenOrLogin(i18n::Key loginText, const vault::FirstReads& first) {
  auto token = vault::tokenStatusPreparing(std::string(vault::kProfileRoot), first);
  if (token) return true;
  if (reportedServerDown(token.error())) return false;
  say(loginText);
  return loginOrReport();
}

// This run's transport, or the failure line naming why none can be chosen.
bool transportAccepted() {
  if (auto t = vault::commandTransport(); !t) {
    fail("vault.transport.failed", t.error());
    return false;
  }
  return true;
}

// The client on the chosen transport; null, reported, when none can be made.
std::shared_ptr<vault::VaultClient> newClient() {
  auto client = vault::makeClient();
  if (!client) {
    fail("vault.transport.failed", client.error());
    return nullptr;
  }
  return *client;
}

bool loginGate() { return loginGateReading({}); }

// Sets the address first, so the transport check, the token check and any login that follows work
// with the same one.
bool loginGateReading(const vault::FirstReads& first) {
  vault::setAddr(vault::chooseAddr().url);
  if (!transportAccepted()) return false;
  return tokenOrLogin("git.vault.login.required", first);
}

std::shared_ptr<vault::VaultClient> loggedInClient(LoginPrompt prompt, const vault::FirstReads& first) {
  // Repeats the steps of loginGateReading but never starts a login: a failed token check ends in
  // one error line, either server down or login required, and stdout stays free for JSON.
  if (prompt == LoginPrompt::kNever) {
    vault::setAddr(vault::chooseAddr().url);
    if (!transportAccepted()) return nullptr;
    auto token = vault::tokenStatusPreparing(std::string(vault::kProfileRoot), first);
    if (token) return newClient();
    if (!reportedServerDown(token.error())) fail("json.login.required");
    return nullptr;
  }
  if (!loginGateReading(first)) return nullptr;
  return newClient();
}

vault::FirstReads providerReads(const std::string& profile, const std::string& provider) {
  const std::string path = vault::profilePath(profile);
  return {.lists = {path}, .gets = {vault::providerPath(profile, provider), path}};
}

// Names both default providers up front. For profile "work" that is one list of its path and three
// gets: github, gitlab and the path itself.
vault::FirstReads profileReads(const std::string& profile) {
  const std::string path = vault::profilePath(profile);
  return {.lists = {path},
          .gets = {vault::providerPath(profile, "github"), vault::providerPath(profile, "gitlab"), path}};
}

// Runs the local checks before anything touches Vault: names, then HOME if the command writes
// there, then the login. Null means the reason has been reported, so callers just return 1.
std::shared_ptr<vault::VaultClient> profileClient(const std::string& profile, const std::string* provider, HomeUse home,
                                                  LoginPrompt prompt, const vault::FirstReads& first) {
  if (!namesAccepted(profile, provider)) return nullptr;
  if (home == HomeUse::kWrites && !homeAccepted()) return nullptr;
  return loggedInClient(prompt, first);
}

}  // namespace cmd
