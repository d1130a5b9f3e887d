// The checks every handler makes before touching Vault or ~/.ssh.
#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "config/config.hpp"
#include "constants/constants.hpp"
#include "git/names.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "vault/connect.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"

namespace cmd {

bool namesAccepted(const std::string& profile, const std::string* provider) {
  auto checked = git::validateProfileName(profile);
  if (checked && provider) checked = git::validateProviderName(*provider);
  if (!checked) failWith(checked.error());
  return bool(checked);
}

bool homeAccepted() {
  const std::string home = platform::fs::homeDir();
  if (home.empty()) {
    fail("home.unset");
    return false;
  }
  if (home.front() != '/') {
    fail("home.relative", home);
    return false;
  }
  return true;
}

std::string vaultAddr() {
  auto cfg = config::load();
  if (!cfg) return std::string(constants::kDefaultVaultAddr);
  return cfg->vaultAddr;
}

bool loginOrReport() {
  if (auto s = vault::login(); !s) {
    platform::printErr(platform::formatf("Vault login failed: %v\n", s.error()));
    return false;
  }
  return true;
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

bool loginGate() { return loginGateListing({}); }

bool loginGateListing(const std::string& firstListing) {
  vault::setAddr(vault::getAddr());
  if (!transportAccepted()) return false;
  if (vault::isLoggedInPreparing(std::string(vault::kProfileRoot), firstListing)) return true;
  say("git.vault.login.required");
  return loginOrReport();
}

std::shared_ptr<vault::VaultClient> loggedInClient(LoginPrompt prompt, const std::string& firstListing) {
  if (prompt == LoginPrompt::kNever) {
    vault::setAddr(vault::getAddr());
    if (!transportAccepted()) return nullptr;
    if (vault::isLoggedInPreparing(std::string(vault::kProfileRoot), firstListing)) return newClient();
    fail("json.login.required");
    return nullptr;
  }
  if (!loginGateListing(firstListing)) return nullptr;
  return newClient();
}

std::shared_ptr<vault::VaultClient> profileClient(const std::string& profile, const std::string* provider, HomeUse home,
                                                  LoginPrompt prompt, FirstCall first) {
  if (!namesAccepted(profile, provider)) return nullptr;
  if (home == HomeUse::kWrites && !homeAccepted()) return nullptr;
  return loggedInClient(prompt, first == FirstCall::kListsProfile && !provider ? vault::profilePath(profile) : "");
}

}  // namespace cmd
