#include "vault/login.hpp"

#include <cstdlib>
#include <thread>

#include "platform/format.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "vault/client.hpp"
#include "vault/connect.hpp"
#include "vault/paths.hpp"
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
  if (auto http = httpClient()) {
    auto looked = http->lookupSelf();
    if (looked) return {};
    return platform::fail(looked.error());
  }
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

platform::Status tokenStatusPreparing(const std::string& kvPath, const FirstReads& first) {
  auto http = httpClient();
  if (!http) return tokenStatus();
  // The mount's version and the command's first reads are asked beside the
  // token check: the first calls need them, and none needs another.
  for (const auto& path : first.lists) http->readAhead("LIST", path);
  for (const auto& path : first.gets) http->readAhead("GET", path);
  std::thread mount([&] { (void)http->prepareMount(kvPath); });
  auto looked = http->lookupSelf();
  mount.join();
  if (looked) return {};
  return platform::fail(looked.error());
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
  // The server's report (its cluster name, its errors) is outside text: shown
  // line by line with every other control character inert.
  auto r = runClient(
      RunSpec{.args = {"status"}, .in = StreamMode::kNull, .out = StreamMode::kCollect, .err = StreamMode::kCollect});
  platform::printOut(platform::caretNotation(r.out));
  platform::printErr(platform::caretNotation(r.err));
  return r.status();
}

}  // namespace vault
