// The names shell completion offers for an argument (see cli::Complete):
// servers from the local configuration file; profiles, providers and backups
// as Vault lists them. Runs only while a completion request is answered.
#include <chrono>

#include "cmd/cmd.hpp"
#include "config/config.hpp"
#include "git/names.hpp"
#include "platform/parallel.hpp"
#include "platform/text.hpp"
#include "vault/address.hpp"
#include "vault/kv_client.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"

namespace cmd {
namespace {

// How long a completion waits for Vault: a Tab that hangs is worse than one
// that offers nothing.
constexpr std::chrono::milliseconds kVaultBound{2000};

std::vector<std::string> serverNames() {
  std::vector<std::string> names;
  // No file or a broken one offers nothing; "tarn ssh" itself reports it.
  auto cfg = config::load();
  if (!cfg) return names;
  for (const auto& [name, host] : cfg->servers) names.push_back(host.empty() ? name : name + "\t" + host);
  return names;
}

// The entries of a Vault folder that `valid` accepts as names, without their
// folder slash. With the token as it is: no login is ever started, and a
// failure (no token, a refusal, no answer in time) offers nothing and shows
// nothing.
std::vector<std::string> vaultNames(const std::string& folder, platform::Status (*valid)(const std::string&),
                                    std::string_view skip = {}) {
  platform::HeldOutput dropped;
  platform::HoldOutput hold(&dropped);
  vault::setAddr(vault::chooseAddr().url);
  vault::CLIVaultClient client(kVaultBound);
  auto entries = client.listQuiet(folder);
  std::vector<std::string> names;
  if (!entries) return names;
  for (const auto& entry : *entries) {
    if (!skip.empty() && entry == skip) continue;
    std::string name = entry;
    while (!name.empty() && name.back() == '/') name.pop_back();
    // A name is a word the shell inserts and lists: no control character.
    if (valid(name) && platform::withoutControls(name) == name) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

std::vector<std::string> completionNames(cli::Complete kind, const std::vector<std::string>& argsSoFar) {
  switch (kind) {
    case cli::Complete::kServer:
      return serverNames();
    case cli::Complete::kProfile:
      return vaultNames(std::string(vault::kProfileRoot), git::validateProfileName, vault::kBackupFolderEntry);
    case cli::Complete::kProvider:
      // The providers of the profile typed first.
      if (argsSoFar.empty() || !git::validateProfileName(argsSoFar[0])) return {};
      return vaultNames(vault::profilePath(argsSoFar[0]), git::validateProviderName);
    case cli::Complete::kBackup:
      return vaultNames(vault::backupPath(""), git::validateProfileName);
    case cli::Complete::kNothing:
    case cli::Complete::kDirectory:
    case cli::Complete::kFile:
      break;
  }
  return {};
}

}  // namespace cmd
