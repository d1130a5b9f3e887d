#include "vault/login.hpp"

#include <cstdlib>

#include "constants/constants.hpp"
#include "platform/process.hpp"

namespace vault {

using platform::RunSpec;
using platform::StreamMode;

std::string getAddr() {
  const char* addr = std::getenv("VAULT_ADDR");
  return (addr && *addr) ? addr : std::string(constants::kDefaultVaultAddr);
}

void setAddr(const std::string& addr) { ::setenv("VAULT_ADDR", addr.c_str(), 1); }

bool isLoggedIn() {
  auto r = platform::run(RunSpec{.program = "vault",
                                 .args = {"token", "lookup", "-format=json"},
                                 .in = StreamMode::kNull,
                                 .out = StreamMode::kNull,
                                 .err = StreamMode::kNull});
  return r.ok();
}

platform::Status login() {
  // The OIDC flow prompts and opens a browser: the client needs our terminal.
  return platform::run(RunSpec{.program = "vault",
                               .args = {"login", "-method=oidc", "role=default"},
                               .in = StreamMode::kAttach,
                               .out = StreamMode::kAttach,
                               .err = StreamMode::kAttach})
      .status();
}

platform::Status status() {
  return platform::run(RunSpec{.program = "vault",
                               .args = {"status"},
                               .in = StreamMode::kNull,
                               .out = StreamMode::kAttach,
                               .err = StreamMode::kAttach})
      .status();
}

}  // namespace vault
