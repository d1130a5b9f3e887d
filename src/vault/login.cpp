// Placeholder until the login gate lands.
#include "vault/login.hpp"

#include <cstdlib>

#include "constants/constants.hpp"
#include "platform/format.hpp"

namespace vault {

std::string GetAddr() {
  const char* addr = std::getenv("VAULT_ADDR");
  return (addr && *addr) ? addr : std::string(constants::DefaultVaultAddr);
}
void SetAddr(const std::string& addr) { ::setenv("VAULT_ADDR", addr.c_str(), 1); }
bool IsLoggedIn() { return false; }
platform::Status Login() { return platform::fail("vault login not available in this build yet"); }
platform::Status Status() { return platform::fail("vault status not available in this build yet"); }
bool RunLoginGate() {
  platform::printErr("Vault login failed: not available in this build yet\n");
  return false;
}

}  // namespace vault
