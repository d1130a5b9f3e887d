#include "vault/login.hpp"

#include <cstdlib>

#include "constants/constants.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "platform/process.hpp"

namespace vault {

using platform::RunSpec;
using platform::StreamMode;

std::string GetAddr() {
  const char* addr = std::getenv("VAULT_ADDR");
  return (addr && *addr) ? addr : std::string(constants::DefaultVaultAddr);
}

void SetAddr(const std::string& addr) { ::setenv("VAULT_ADDR", addr.c_str(), 1); }

bool IsLoggedIn() {
  auto r = platform::run(RunSpec{.program = "vault",
                                 .args = {"token", "lookup", "-format=json"},
                                 .in = StreamMode::Null,
                                 .out = StreamMode::Null,
                                 .err = StreamMode::Null});
  return r.ok();
}

platform::Status Login() {
  // The OIDC flow prompts and opens a browser: the client needs our terminal.
  return platform::run(RunSpec{.program = "vault",
                               .args = {"login", "-method=oidc", "role=default"},
                               .in = StreamMode::Attach,
                               .out = StreamMode::Attach,
                               .err = StreamMode::Attach})
      .status();
}

platform::Status Status() {
  return platform::run(RunSpec{.program = "vault",
                               .args = {"status"},
                               .in = StreamMode::Null,
                               .out = StreamMode::Attach,
                               .err = StreamMode::Attach})
      .status();
}

bool LoginOrReport() {
  if (auto s = Login(); !s) {
    platform::printErr(platform::formatf("Vault login failed: %v\n", s.error()));
    return false;
  }
  return true;
}

bool RunLoginGate() {
  SetAddr(GetAddr());
  if (IsLoggedIn()) return true;
  platform::printOut(std::string(i18n::T("git.vault.login.required")) + "\n");
  return LoginOrReport();
}

}  // namespace vault
