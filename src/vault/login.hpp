// The Vault address, the token check and the login that open every
// Vault-using command (cmd::loginGate puts them together).
#pragma once

#include <string>

#include "platform/error.hpp"

namespace vault {

void setAddr(const std::string& addr);  // sets VAULT_ADDR and BAO_ADDR, also to the empty text
bool isLoggedIn();                      // the token is usable: auth/token/lookup-self answers (either transport)
// The same look-up, told apart: nothing for a usable token; else the error,
// of kind kSealed or kUnreachable when the server is the reason (see
// vault/reach.hpp), where a login cannot help.
platform::Status tokenStatus();
// tokenStatus, and on the HTTP transport the version of the mount holding
// kvPath and (when not empty) the listing of the folder firstListing asked
// at the same time (see HttpVaultClient::prefetchListing).
platform::Status tokenStatusPreparing(const std::string& kvPath, const std::string& firstListing = {});
bool isLoggedInPreparing(const std::string& kvPath, const std::string& firstListing = {});
platform::Status login();   // `vault login -method=oidc role=default`, terminal attached
platform::Status status();  // `vault status`, output to the terminal

}  // namespace vault
