#include "vault/login.hpp"

#include <cstdlib>

#include "platform/process.hpp"
#include "vault/client.hpp"
#include "vault/reach.hpp"

namespace vault {

using platform::RunSpec;
using platform::StreamMode;

void setAddr(const std::string& addr) {
  ::setenv("VAULT_ADDR", addr.c_str(), 1);
  // OpenBao's client reads BAO_ADDR first, even when it is empty: a stray one
  // must not send it elsewhere.
  ::setenv("BAO_ADDR", addr.c_str(), 1);
}

bool isLoggedIn() { return tokenStatus().has_value(); }

platform::Status tokenStatus() {
  // stdout holds the token itself: never read. stderr says why a look-up
  // failed, and is never shown.
  auto r = runClient(RunSpec{.args = {"token", "lookup", "-format=json"},
                             .in = StreamMode::kNull,
                             .out = StreamMode::kNull,
                             .err = StreamMode::kCollect});
  if (r.ok()) return {};
  platform::Error e = *r.error;
  e.kind = failureKind(r.err, r.timedOut);
  return platform::fail(std::move(e));
}

platform::Status login() {
  // The OIDC flow prompts and opens a browser: the client needs our terminal.
  return runClient(RunSpec{.args = {"login", "-method=oidc", "role=default"},
                           .in = StreamMode::kAttach,
                           .out = StreamMode::kAttach,
                           .err = StreamMode::kAttach})
      .status();
}

platform::Status status() {
  return runClient(
             RunSpec{
                 .args = {"status"}, .in = StreamMode::kNull, .out = StreamMode::kAttach, .err = StreamMode::kAttach})
      .status();
}

}  // namespace vault
