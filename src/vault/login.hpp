// The Vault address and the login check that open every Vault-using command.
#pragma once

#include <string>

#include "platform/error.hpp"

namespace vault {

std::string getAddr();                  // VAULT_ADDR when non-empty, else the default address
void setAddr(const std::string& addr);  // sets VAULT_ADDR, also to the empty text
bool isLoggedIn();                      // `vault token lookup -format=json` exits 0
platform::Status login();               // `vault login -method=oidc role=default`, terminal attached
platform::Status status();              // `vault status`, output to the terminal

// The common login gate: setAddr(getAddr()); when not logged in, prints the
// login-required text and runs login(). On failure it has printed
// "Vault login failed: ..." to stderr and returns false: the handler then
// exits with status 1.
bool runLoginGate();

// Runs login(); on failure prints "Vault login failed: ..." to stderr and
// returns false. The gate, `tarn init` and `tarn vault login` share it so the
// failure looks the same everywhere.
bool loginOrReport();

}  // namespace vault
