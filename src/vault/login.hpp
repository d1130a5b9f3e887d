// The Vault address, the token check and the login that open every
// Vault-using command (cmd::loginGate puts them together).
#pragma once

#include <string>

#include "platform/error.hpp"

namespace vault {

void setAddr(const std::string& addr);  // sets VAULT_ADDR and BAO_ADDR, also to the empty text
bool isLoggedIn();                      // `vault token lookup -format=json` exits 0
// The same look-up, told apart: nothing for a usable token; else the run
// error, of kind kSealed or kUnreachable when the server is the reason (see
// vault/reach.hpp), where a login cannot help.
platform::Status tokenStatus();
platform::Status login();   // `vault login -method=oidc role=default`, terminal attached
platform::Status status();  // `vault status`, output to the terminal

}  // namespace vault
