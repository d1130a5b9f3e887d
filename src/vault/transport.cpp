/*
 * Decides whether Vault is reached over HTTP or through the client program, and gathers the
 * settings an HTTP connection needs. chooseTransport weighs the user's request from
 * transportRequest against settings that only the client can honour. connectionSettings turns the
 * client's variables into session settings and refuses values it cannot read. Both look variables
 * up through clientSetting, so the BAO_ and VAULT_ names rank the same way in each. The transport
 * in use is one process-wide atomic value, kClient until noteTransportInUse stores another;
 * choosing a transport does not store it.
 */
#include "vault/transport.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "config/config.hpp"
#include "i18n/text.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"

namespace vault {
namespace {

// Unset and empty give the same result, so an empty variable counts as not set throughout.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::atomic<Transport> inUse{Transport::kClient};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The host of an http(s) URL, lower case, without brackets or port.
std::string urlHost(const std::string& url) {
  auto sep = url.find("://");
  std::string rest = sep == std::string::npos ? url : url.substr(sep + 3);
  rest = rest.substr(0, rest.find('/'));
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  // Brackets are handled before the cut at ':' because an IPv6 address contains colons itself:
  // "[::1]:8200" gives "::1".
  if (!rest.empty() && rest.front() == '[') return lower(rest.substr(1, rest.find(']') - 1));
  return lower(rest.substr(0, rest.find(':')));
}

// Expects the host as urlHost gives it, in lower case and without brackets.
bool isLoopback(const std::string& host) {
  return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") || host == "::1";
}

}  // namespace

// The variable's full name comes back with its value, so that messages can name what the user set.
// For OpenBao an empty BAO_CACERT falls through to VAULT_CACERT; when neither has a value, both
// fields are empty.
ClientSetting clientSetting(ClientKind kind, const std::string& name) {
  for (const char* prefix : {"BAO_", "VAULT_"}) {
    if (kind == ClientKind::kHashiCorp && std::string_view(prefix) == "BAO_") continue;
    const std::string variable = prefix + name;
    if (std::string value = env(variable.c_str()); !value.empty()) return {variable, value};
  }
  return {};
}

// The accepted spellings are those of Go's strconv.ParseBool; "yes" or "tRUE" gives nothing, which
// callers can report.
std::optional<bool> parseBool(const std::string& text) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"})
    if (text == yes) return true;
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"})
    if (text == no) return false;
  return std::nullopt;
}

std::optional<long long> parseTimeoutMillis(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // A bare number means seconds: "60" gives 60000. The limit keeps the product at 10^12 or below,
  // well within long long.
  if (auto whole = platform::parseDecimal(text, 1'000'000'000)) return static_cast<long long>(*whole) * 1000;
  double total = 0;
  size_t i = 0;
  // Each round takes one number and its unit: "1m30.5s" adds 1 * 60000 and 30.5 * 1000, giving
  // 90500.
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    // Text that does not start with a digit or a dot ends here, so "-5s" and a lone "s" are
    // refused.
    if (i == start) return std::nullopt;
    const std::string number = text.substr(start, i - start);
    // strtod would stop at the second dot and read "1.2.3" as 1.2, so such a number is refused
    // first.
    if (number == "." || std::count(number.begin(), number.end(), '.') > 1) return std::nullopt;
    const double n = std::strtod(number.c_str(), nullptr);
    start = i;
    while (i < text.size() && !((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    // The unit runs up to the next digit or dot. In "1m30" the last unit is empty, so the whole
    // text is refused.
    const std::string unit = text.substr(start, i - start);
    double ms = 0;
    if (unit == "ns")
      ms = 1e-6;
    else if (unit == "us" || unit == "µs")
      ms = 1e-3;
    else if (unit == "ms")
      ms = 1;
    else if (unit == "s")
      ms = 1000;
    else if (unit == "m")
      ms = 60'000;
    else if (unit == "h")
      ms = 3'600'000;
    else
      return std::nullopt;
    total += n * ms;
  }
  // Converting a double that long long cannot hold is undefined, so large totals are refused
  // before the cast.
  if (total > 1e15) return std::nullopt;
  // Half away from zero, as llround, without linking the maths library (one
  // shared library less to load at every start).
  return total < 0 ? -static_cast<long long>(-total + 0.5) : static_cast<long long>(total + 0.5);
}

platform::Result<TransportRequest> transportRequest() {
  std::string value = env("TARN_VAULT_TRANSPORT");
  std::string source = "TARN_VAULT_TRANSPORT";
  if (value.empty()) {
    // The configuration is consulted only when the variable is empty, and one that fails to load
    // counts as naming no transport.
    auto cfg = config::load();
    if (cfg && !cfg->vaultTransport.empty()) {
      value = cfg->vaultTransport;
      source = i18n::text("vault.setting.transport_source_config", config::defaultPath());
    }
  }
  if (value.empty()) return TransportRequest{};
  if (value == "auto") return TransportRequest{TransportSetting::kAuto, source};
  if (value == "http") return TransportRequest{TransportSetting::kHttp, source};
  if (value == "client") return TransportRequest{TransportSetting::kClient, source};
  return platform::fail(i18n::text("vault.setting.transport_value", source, platform::quote(value)));
}

// Names the first setting found that rules HTTP out, for use in a message; an empty result means
// none was found.
std::string settingOnlyTheClientHas(ClientKind kind, const std::string& addr) {
  if (addr.starts_with("unix://")) return "a unix:// address (" + addr + ")";
  for (const char* name : {"AGENT_ADDR", "SRV_LOOKUP", "RATE_LIMIT", "MFA", "WRAP_TTL", "PROXY_ADDR", "HTTP_PROXY",
                           "DISABLE_REDIRECTS", "MAX_RETRIES"})
    if (auto s = clientSetting(kind, name); !s.variable.empty()) return s.variable;
  return {};
}

platform::Result<Transport> chooseTransport(ClientKind kind, const std::string& addr) {
  auto request = transportRequest();
  if (!request) return platform::fail(request.error());
  if (request->setting == TransportSetting::kClient) return Transport::kClient;
  const std::string blocker = settingOnlyTheClientHas(kind, addr);
  if (blocker.empty()) return Transport::kHttp;
  // With VAULT_MFA set, "auto" gives way to the client, while "http" is an error naming VAULT_MFA,
  // so the setting is not silently dropped.
  if (request->setting == TransportSetting::kAuto) return Transport::kClient;
  return platform::fail(i18n::text("vault.setting.only_client", request->source, blocker));
}

platform::Result<platform::http::SessionSettings> connectionSettings(ClientKind kind, const std::string& addr) {
  platform::http::SessionSettings s;
  if (!addr.starts_with("http://") && !addr.starts_with("https://"))
    return platform::fail(i18n::text("vault.setting.not_url", platform::quote(addr)));
  s.caFile = clientSetting(kind, "CACERT").value;
  // A CA file wins: the directory is read only when no file is named.
  if (s.caFile.empty()) s.caPath = clientSetting(kind, "CAPATH").value;
  const auto cert = clientSetting(kind, "CLIENT_CERT");
  const auto key = clientSetting(kind, "CLIENT_KEY");
  // True when exactly one of the pair is set. The message names the one that is there and then the
  // one that is missing.
  if (cert.variable.empty() != key.variable.empty())
    return platform::fail(i18n::text("vault.setting.cert_alone", cert.variable.empty() ? key.variable : cert.variable,
                                     std::string(cert.variable.empty() ? "VAULT_CLIENT_CERT" : "VAULT_CLIENT_KEY")));
  s.clientCert = cert.value;
  s.clientKey = key.value;
  if (const auto skip = clientSetting(kind, "SKIP_VERIFY"); !skip.variable.empty()) {
    auto b = parseBool(skip.value);
    if (!b) return platform::fail(i18n::text("vault.setting.not_bool", skip.variable, platform::quote(skip.value)));
    s.skipVerify = *b;
  }
  s.serverName = clientSetting(kind, "TLS_SERVER_NAME").value;
  if (const auto t = clientSetting(kind, "CLIENT_TIMEOUT"); !t.variable.empty()) {
    auto ms = parseTimeoutMillis(t.value);
    if (!ms) return platform::fail(i18n::text("vault.setting.not_duration", t.variable, platform::quote(t.value)));
    // Zero leaves the session's own default in place. "400us" does too, as 0.4 ms rounds to 0.
    if (*ms > 0) s.timeout = std::chrono::milliseconds(*ms);
  }
  const bool tls = addr.starts_with("https://");
  // A server on this machine gets no proxy. For others the address's scheme picks the pair of
  // variables, and the upper-case name wins over the lower-case one.
  if (!isLoopback(urlHost(addr))) {
    static const char* const kTls[] = {"HTTPS_PROXY", "https_proxy"};
    static const char* const kPlain[] = {"HTTP_PROXY", "http_proxy"};
    for (const char* name : tls ? kTls : kPlain) {
      if (std::string v = env(name); !v.empty()) {
        s.proxy = v;
        break;
      }
    }
    for (const char* name : {"NO_PROXY", "no_proxy"}) {
      if (std::string v = env(name); !v.empty()) {
        s.noProxy = v;
        break;
      }
    }
  }
  return s;
}

Transport transportInUse() { return inUse.load(); }
void noteTransportInUse(Transport transport) { inUse.store(transport); }

}  // namespace vault
