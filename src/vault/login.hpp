// The Vault address, the token check and the login that open every
// Vault-using command (cmd::loginGate puts them together).
#pragma once

#include <string>

#include "platform/error.hpp"

namespace vault {

std::string getAddr();                  // VAULT_ADDR when non-empty, else the default address
void setAddr(const std::string& addr);  // sets VAULT_ADDR and BAO_ADDR, also to the empty text
bool isLoggedIn();                      // the token is usable: auth/token/lookup-self answers (either transport)
// isLoggedIn, and on the HTTP transport the version of the mount holding
// kvPath and (when not empty) the listing of the folder firstListing asked
// at the same time (see HttpVaultClient::prefetchListing).
bool isLoggedInPreparing(const std::string& kvPath, const std::string& firstListing = {});
platform::Status login();   // `vault login -method=oidc role=default`, terminal attached
platform::Status status();  // `vault status`, output to the terminal

}  // namespace vault
