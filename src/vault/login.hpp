// The Vault address, the token check and the login that open every
// Vault-using command (cmd::loginGate puts them together).
#pragma once

#include <string>
#include <vector>

#include "platform/error.hpp"

namespace vault {

// The reads a command makes first, by secret path: the folders it lists and
// the secrets it reads, before any write. On the HTTP transport they are
// asked for beside the token check, so that their answers come back with it
// (see HttpVaultClient::readAhead); on the client transport they change
// nothing.
struct FirstReads {
  std::vector<std::string> lists;
  std::vector<std::string> gets;
};

void setAddr(const std::string& addr);  // sets VAULT_ADDR and BAO_ADDR, also to the empty text
bool isLoggedIn();                      // the token is usable: auth/token/lookup-self answers (either transport)
// The same look-up, told apart: nothing for a usable token; else the error,
// of kind kSealed or kUnreachable when the server is the reason (see
// vault/reach.hpp), where a login cannot help.
platform::Status tokenStatus();
// tokenStatus, and on the HTTP transport the version of the mount holding
// kvPath and the command's first reads asked at the same time.
platform::Status tokenStatusPreparing(const std::string& kvPath, const FirstReads& first);
platform::Status login();   // `vault login -method=oidc role=default`, terminal attached
platform::Status status();  // `vault status`, output to the terminal

}  // namespace vault
