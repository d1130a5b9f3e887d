// Placeholder until the vault-backed client lands: every call fails.
#include "git/vault_client.hpp"

namespace git {

namespace {
platform::Error notYet() { return platform::Error("vault client not available in this build yet"); }
}  // namespace

platform::Status CLIVaultClient::Delete(const std::string&) { return platform::fail(notYet()); }
platform::Result<Secret> CLIVaultClient::Get(const std::string&) { return platform::fail(notYet()); }
platform::Result<std::vector<std::string>> CLIVaultClient::List(const std::string&) { return platform::fail(notYet()); }
platform::Status CLIVaultClient::Put(const std::string&, const Secret&) { return platform::fail(notYet()); }
platform::Result<std::vector<std::string>> parseListResponse(const std::string&) { return platform::fail(notYet()); }
platform::Result<Secret> parseGetResponse(const std::string&) { return platform::fail(notYet()); }

}  // namespace git
