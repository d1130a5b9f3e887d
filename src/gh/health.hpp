// The check of the GitHub CLI accounts the profiles are tied to.
#pragma once

#include "health/finding.hpp"
#include "vault/kv_client.hpp"

namespace gh {

// gh is installed, and every account a profile names (its "gh_username") is
// logged in, as `gh auth status` reports.
health::Finding checkAccounts(vault::VaultClient& client);

// The accounts `gh auth status` reports as logged in, from its output
// ("Logged in to <host> account <name>", or the older "... as <name>").
std::vector<std::string> loggedInAccounts(std::string_view statusOutput);

}  // namespace gh
