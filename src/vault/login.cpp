#include "vault/login.hpp"

#include <cstdlib>
#include <thread>

#include "constants/constants.hpp"
#include "platform/process.hpp"
#include "vault/client.hpp"
#include "vault/connect.hpp"
#include "vault/paths.hpp"

namespace vault {

using platform::RunSpec;
using platform::StreamMode;

std::string getAddr() {
  const char* addr = std::getenv("VAULT_ADDR");
  return (addr && *addr) ? addr : std::string(constants::kDefaultVaultAddr);
}

void setAddr(const std::string& addr) {
  ::setenv("VAULT_ADDR", addr.c_str(), 1);
  // OpenBao's client reads BAO_ADDR first, even when it is empty: a stray one
  // must not send it elsewhere.
  ::setenv("BAO_ADDR", addr.c_str(), 1);
}

bool isLoggedIn() {
  if (auto http = httpClient()) return bool(http->lookupSelf());
  auto r = runClient(RunSpec{.args = {"token", "lookup", "-format=json"},
                             .in = StreamMode::kNull,
                             .out = StreamMode::kNull,
                             .err = StreamMode::kNull});
  return r.ok();
}

bool isLoggedInPreparing(const std::string& kvPath, const std::string& firstListing) {
  auto http = httpClient();
  if (!http) return isLoggedIn();
  // The mount's version and the command's first listing are asked beside
  // the token check: the first call needs them, and none needs another.
  if (!firstListing.empty()) http->prefetchListing(firstListing);
  std::thread mount([&] { (void)http->prepareMount(kvPath); });
  const bool ok = bool(http->lookupSelf());
  mount.join();
  return ok;
}

platform::Status login() {
  // The OIDC flow prompts and opens a browser: the client needs our terminal.
  auto s = runClient(RunSpec{.args = {"login", "-method=oidc", "role=default"},
                             .in = StreamMode::kAttach,
                             .out = StreamMode::kAttach,
                             .err = StreamMode::kAttach})
               .status();
  // The client stored a new token where the next read of it finds it.
  forgetToken();
  return s;
}

platform::Status status() {
  return runClient(
             RunSpec{
                 .args = {"status"}, .in = StreamMode::kNull, .out = StreamMode::kAttach, .err = StreamMode::kAttach})
      .status();
}

}  // namespace vault
