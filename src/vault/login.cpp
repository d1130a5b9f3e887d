#include "vault/login.hpp"

#include <cstdlib>

#include "platform/format.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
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
  // The server's report (its cluster name, its errors) is outside text: shown
  // line by line with every other control character inert.
  auto r = runClient(
      RunSpec{.args = {"status"}, .in = StreamMode::kNull, .out = StreamMode::kCollect, .err = StreamMode::kCollect});
  platform::printOut(platform::caretNotation(r.out));
  platform::printErr(platform::caretNotation(r.err));
  return r.status();
}

}  // namespace vault
