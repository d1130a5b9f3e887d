/*
 * Decides once how Vault is reached and hands out clients that follow the decision. connection()
 * settles the transport and, for HTTP, the settings and session, under the Decision mutex;
 * httpClient() later adds the token and the shared client under the Connection's own mutex. An
 * error met while deciding is stored and returned to later callers too, until resetConnection()
 * drops the whole Connection.
 */
#include "vault/connect.hpp"

#include <mutex>

#include "platform/format.hpp"
#include "platform/text.hpp"
#include "vault/address.hpp"
#include "vault/client_kind.hpp"
#include "vault/login.hpp"
#include "vault/parallel.hpp"
#include "vault/token.hpp"

namespace vault {
namespace {

struct Connection {
  // Guards target.token, tokenFound and client, which change after the decision. The other fields
  // are written only inside connection(), before it returns the object.
  std::mutex mutex;
  std::optional<platform::Error> error;
  Transport transport = Transport::kClient;
  HttpTarget target;  // token filled on first use
  bool tokenFound = false;
  std::shared_ptr<platform::http::Session> session;
  std::shared_ptr<HttpVaultClient> client;
};

// The decision of this run, made on first use (no static constructor).
struct Decision {
  std::mutex mutex;
  std::unique_ptr<Connection> decided;
};

Decision& decision() {
  static Decision* d = new Decision;  // lives until exit, past every static destructor
  return *d;
}

Connection& connection() {
  std::lock_guard lock(decision().mutex);
  auto& decided = decision().decided;
  if (decided) return *decided;
  decided = std::make_unique<Connection>();
  Connection& c = *decided;
  // A lambda, so that each early return ends only the set-up and connection() still returns c,
  // with the error stored in it.
  [&c] {
    const ClientKind kind = clientKind();
    const std::string addr = chooseAddr().url;
    auto transport = chooseTransport(kind, addr);
    if (!transport) {
      c.error = transport.error();
      return;
    }
    c.transport = *transport;
    noteTransportInUse(c.transport);
    // The client program needs no settings or session, so a bad connection setting is not reported
    // under this transport.
    if (c.transport == Transport::kClient) return;
    auto settings = connectionSettings(kind, addr);
    if (!settings) {
      c.error = settings.error();
      return;
    }
    settings->maxInFlight = parallelRuns();
    c.target.addr = addr;
    c.target.nameSpace = clientSetting(kind, "NAMESPACE").value;
    c.session = std::make_shared<platform::http::Session>(std::move(*settings));
  }();
  return c;
}

}  // namespace

platform::Result<Transport> commandTransport() {
  Connection& c = connection();
  if (c.error) return platform::fail(*c.error);
  return c.transport;
}

std::shared_ptr<HttpVaultClient> httpClient() {
  Connection& c = connection();
  if (c.error || c.transport != Transport::kHttp) return nullptr;
  std::lock_guard lock(c.mutex);
  if (!c.client) {
    if (!c.tokenFound) {
      auto token = findToken(clientKind());
      // A token that cannot be found is no token: the server's refusal
      // follows, and the login gate offers a login.
      if (token) {
        c.target.token = std::move(*token);
      } else {
        platform::printErr(platform::withoutControls(token.error().message) + "\n");
        // After forgetToken() the target still holds the earlier token, which must not go into the
        // new client.
        c.target.token.clear();
      }
      // Set after a failed search too, so the message above is not printed again until
      // forgetToken().
      c.tokenFound = true;
    }
    c.client = std::make_shared<HttpVaultClient>(c.target, c.session);
  }
  return c.client;
}

platform::Result<std::shared_ptr<VaultClient>> makeClient(std::optional<std::chrono::milliseconds> readTimeout) {
  auto transport = commandTransport();
  if (!transport) return platform::fail(transport.error());
  if (*transport == Transport::kHttp) return std::shared_ptr<VaultClient>(httpClient());
  if (readTimeout) return std::shared_ptr<VaultClient>(std::make_shared<CLIVaultClient>(*readTimeout));
  return std::shared_ptr<VaultClient>(std::make_shared<CLIVaultClient>());
}

// Destroys the Connection, so a reference obtained from connection() earlier dangles after this.
void resetConnection() {
  std::lock_guard lock(decision().mutex);
  decision().decided.reset();
}

void forgetToken() {
  Connection& c = connection();
  std::lock_guard lock(c.mutex);
  // The session and the transport stay as decided; the next httpClient() call searches for the
  // token again and builds a new client on the same session.
  c.tokenFound = false;
  c.client.reset();
}

}  // namespace vault
