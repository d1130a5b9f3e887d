#include "vault/reach.hpp"

#include "i18n/text.hpp"
#include "platform/text.hpp"

namespace vault {

platform::ErrorKind failureKind(std::string_view clientErr, bool timedOut) {
  if (clientErr.find("Vault is sealed") != std::string_view::npos) return platform::ErrorKind::kSealed;
  if (timedOut) return platform::ErrorKind::kUnreachable;
  // The client's words for a request that reached no server or got no answer.
  for (std::string_view sign : {"dial tcp", "connection refused", "no such host", "no route to host",
                                "network is unreachable", "context deadline exceeded", "Client.Timeout exceeded",
                                "i/o timeout", "connection reset by peer", "TLS handshake timeout"})
    if (clientErr.find(sign) != std::string_view::npos) return platform::ErrorKind::kUnreachable;
  return platform::ErrorKind::kFailure;
}

bool serverDown(const platform::Error& e) {
  return e.kind == platform::ErrorKind::kSealed || e.kind == platform::ErrorKind::kUnreachable ||
         e.kind == platform::ErrorKind::kUntrusted;
}

std::string serverDownText(const platform::Error& e, const std::string& addr) {
  // The address comes from the environment or the configuration file.
  const std::string shown = platform::withoutControls(addr);
  if (e.kind == platform::ErrorKind::kSealed) return i18n::text("vault.server.sealed", shown);
  if (e.kind == platform::ErrorKind::kUnreachable) return i18n::text("vault.server.unreachable", shown);
  // The reason is libcurl's (made inert where the error was made).
  if (e.kind == platform::ErrorKind::kUntrusted)
    return i18n::text("vault.server.untrusted", shown, platform::withoutControls(e.message));
  return {};
}

}  // namespace vault
