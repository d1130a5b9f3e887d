// How a command reaches Vault: through its HTTP API (tarn's own requests) or
// through the client program, and the connection settings of the first,
// read from the environment as the client reads them.
#pragma once

#include <string>

#include "platform/error.hpp"
#include "platform/http_session.hpp"
#include "vault/client_kind.hpp"

namespace vault {

enum class Transport { kHttp, kClient };

// What TARN_VAULT_TRANSPORT (when set and non-empty) or else the
// configuration file's vault_transport asks for.
enum class TransportSetting { kAuto, kHttp, kClient };

// The setting in force, and where it came from ("TARN_VAULT_TRANSPORT",
// "vault_transport in ~/.tarn/config.yaml", or "" for the default). A value
// other than auto, http and client is an error naming where it was found.
struct TransportRequest {
  TransportSetting setting = TransportSetting::kAuto;
  std::string source;
};
platform::Result<TransportRequest> transportRequest();

// The first setting in the environment that the HTTP transport does not
// implement (an agent address, a unix:// address, SRV lookup, rate limit,
// MFA, response wrapping, the client's own proxy variables, redirects off,
// retries), as "VAULT_AGENT_ADDR"; empty when there is none. With such a
// setting only the client behaves as the user asked. `addr` is the address
// in use.
std::string settingOnlyTheClientHas(ClientKind kind, const std::string& addr);

// The transport of this command: the client when asked for, or (auto) when
// settingOnlyTheClientHas names a setting; under "http" such a setting is an
// error naming it.
platform::Result<Transport> chooseTransport(ClientKind kind, const std::string& addr);

// The connection settings the client would use (BAO_ ahead of VAULT_ for
// OpenBao's): CACERT (ahead of CAPATH), CAPATH, CLIENT_CERT with CLIENT_KEY
// (both or an error), SKIP_VERIFY (a boolean; other text is an error),
// TLS_SERVER_NAME, CLIENT_TIMEOUT (seconds or a duration such as "90s",
// "2m"; 60 s when unset) and the standard proxy variables (HTTPS_PROXY for
// https, HTTP_PROXY for http, either case; NO_PROXY; loopback never
// proxied). Every error names the variable.
platform::Result<platform::http::SessionSettings> connectionSettings(ClientKind kind, const std::string& addr);

// The value of the client's setting `name` ("CACERT"): BAO_<name> then
// VAULT_<name> for OpenBao's client, VAULT_<name> for HashiCorp's; the first
// set and non-empty, with the variable's name. Empty name when none is.
struct ClientSetting {
  std::string variable;
  std::string value;
};
ClientSetting clientSetting(ClientKind kind, const std::string& name);

// A CLIENT_TIMEOUT value in milliseconds: whole seconds ("30") or a
// sequence of numbers with units ns, us, ms, s, m, h ("1m30s", "1.5s").
std::optional<long long> parseTimeoutMillis(const std::string& text);

// Go's boolean words: 1 t T TRUE true True, 0 f F FALSE false False.
std::optional<bool> parseBool(const std::string& text);

// The transport the last Vault client made in this run uses (for doctor
// and the debug trace); kClient until one is made.
Transport transportInUse();
void noteTransportInUse(Transport transport);

}  // namespace vault
