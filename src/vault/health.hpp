// The checks of the Vault side of the setup: the client program, the server
// it reaches, and the token it holds. Each runs the client with a time limit
// and never shows what the client prints: only what it means.
#pragma once

#include <string>

#include "health/finding.hpp"
#include "vault/address.hpp"

namespace vault {

// The client is on PATH (which program) and answers `vault version`; the
// address it will use and its source. configured is the address the commands
// that follow the configured rule use (AddrRule::kConfigured): when addr came
// from VAULT_ADDR and differs from it, the finding is a warning naming both
// and which commands use which.
health::Finding checkClient(const Address& addr, const Address& configured);

// `vault status`: the server at addr answers and is unsealed. VAULT_ADDR must
// already hold addr.
health::Finding checkServer(const std::string& addr);

// `vault token lookup -format=json`: a usable token, and how long it lasts;
// under an hour is a warning.
health::Finding checkToken();

}  // namespace vault
