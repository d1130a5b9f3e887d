#include "vault/http_client.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/curl_library.hpp"
#include "platform/debug.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"

namespace vault {

using Json = nlohmann::json;
using platform::ErrorKind;

namespace {

constexpr std::string_view kCasMismatchText = "check-and-set parameter did not match the current version";
// How much of an error answer that is not Vault's own goes into a message.
constexpr size_t kMaxForeignErrorBytes = 300;

// TARN_DEBUG=1: one line per request on stderr (method, path, status, time),
// never a header or a body.
void trace(const std::string& method, const std::string& apiPath, long status, std::chrono::microseconds elapsed) {
  if (!platform::debugEnabled()) return;
  platform::debugLine("vault http", method + " /v1/" + platform::debugMask(apiPath), std::to_string(status), elapsed);
}

// A path as it goes into a URL: every byte outside the unreserved set and
// "/" percent-encoded.
std::string escapePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// "404 with no errors": Vault's answer for a path that holds nothing. A KV
// version 2 secret whose latest version is deleted answers 404 too, with
// that version's metadata under "data": it is not absent, it has versions.
bool saysAbsent(const VaultAnswer& a) {
  if (a.status != 404) return false;
  auto j = Json::parse(a.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return platform::trimSpace(a.body).empty();
  if (auto d = j.find("data"); d != j.end() && d->is_object()) return false;
  auto e = j.find("errors");
  return e == j.end() || e->is_null() || (e->is_array() && e->empty());
}

platform::Error answerError(const std::string& what, const VaultAnswer& a) {
  std::string text = vaultErrorText(a.body);
  platform::Error e(
      platform::formatf("%s: HTTP %d%s%s", what, static_cast<int>(a.status), text.empty() ? "" : ": ", text));
  if (a.status == 403) e.kind = ErrorKind::kDenied;
  // A sealed server answers every call so; a login cannot help.
  if (a.status == 503 && text.find("sealed") != std::string::npos) e.kind = ErrorKind::kSealed;
  if (a.status == 400 && text.find(kCasMismatchText) != std::string::npos) e.kind = ErrorKind::kConflict;
  return e;
}

KvVersion kv(int version) { return version == 2 ? KvVersion::kV2 : KvVersion::kV1; }

// The API path of `path` in `mount` for version 2's `part` ("data",
// "metadata"); version 1 has none.
std::string kvPath(const std::string& path, const std::string& mountPath, int version, const char* part) {
  std::string rest = (path + "/").starts_with(mountPath) ? path.substr(std::min(path.size(), mountPath.size())) : path;
  if (version == 1) return mountPath + rest;
  return mountPath + part + "/" + rest;
}

// The "data" member of a successful answer, as text; fails naming `what`.
platform::Result<Json> dataOf(const std::string& what, const VaultAnswer& a) {
  auto j = Json::parse(a.body, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("data") || !j["data"].is_object())
    return platform::fail(what + ": the answer is not a Vault answer with data");
  return j["data"];
}

}  // namespace

std::string vaultErrorText(const std::string& body) {
  auto j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("errors") || !j["errors"].is_array()) {
    // Not Vault's answer (a proxy's error page, say): its start only.
    std::string_view text = platform::trimSpace(body);
    if (text.size() > kMaxForeignErrorBytes) {
      size_t cut = kMaxForeignErrorBytes;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      return platform::withoutControls(text.substr(0, cut)) + "...";
    }
    return platform::withoutControls(text);
  }
  std::vector<std::string> parts;
  for (const auto& e : j["errors"]) {
    if (!e.is_string()) continue;
    const std::string s = e.get<std::string>();
    bool listed = false;
    size_t pos = 0;
    while ((pos = s.find("* ", pos)) != std::string::npos) {
      size_t end = s.find('\n', pos);
      parts.emplace_back(platform::trimSpace(s.substr(pos + 2, end == std::string::npos ? end : end - pos - 2)));
      listed = true;
      pos = end == std::string::npos ? s.size() : end;
    }
    if (!listed) parts.emplace_back(platform::trimSpace(s));
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + platform::withoutControls(p);
  return out;
}

HttpVaultClient::HttpVaultClient(HttpTarget target, std::shared_ptr<platform::http::Session> session)
    : target_(std::move(target)), session_(std::move(session)) {
  while (target_.addr.ends_with('/')) target_.addr.pop_back();
}

namespace {

// Every request sent ahead in this run. A command may end before it takes
// the answer (a refused token, a local check failing): the process then
// waits for the request at exit, before libcurl's TLS library cleans up
// under it.
struct Ahead {
  std::mutex mutex;
  std::vector<std::shared_future<platform::Result<VaultAnswer>>> pending;
};

Ahead& ahead() {
  static Ahead* a = new Ahead;  // used by the exit handler, so never destroyed
  return *a;
}

void waitForRequestsAhead() {
  std::lock_guard lock(ahead().mutex);
  for (auto& f : ahead().pending) f.wait();
}

}  // namespace

void HttpVaultClient::readAhead(const std::string& method, const std::string& path) {
  const auto slash = path.find('/');
  if (slash == std::string::npos || (method != "LIST" && method != "GET")) return;
  static std::once_flag registered;
  std::call_once(registered, [] {
    // After libcurl (and the TLS library's own exit handler) is loaded, so
    // that this handler runs first.
    (void)platform::http::curlLibrary();
    std::atexit(waitForRequestsAhead);
  });
  // The mount is taken to be the path's first folder, as it is for tarn's own.
  const std::string api = kvPath(path, path.substr(0, slash + 1), 2, method == "LIST" ? "metadata" : "data");
  {
    std::lock_guard lock(prefetchMutex_);
    if (prefetched_.contains(method + " " + api)) return;
  }
  // Its own copies of the target and the session: a login may replace this
  // client while the request is still on its way.
  auto answer = std::async(std::launch::async, [target = target_, session = session_, method, api] {
                  return sendTo(target, *session, method, api, {}, std::nullopt);
                }).share();
  {
    std::lock_guard lock(ahead().mutex);
    ahead().pending.push_back(answer);
  }
  std::lock_guard lock(prefetchMutex_);
  prefetched_.emplace(method + " " + api, std::move(answer));
}

platform::Result<VaultAnswer> HttpVaultClient::request(const std::string& method, const std::string& apiPath,
                                                       const std::string& body) {
  std::optional<std::shared_future<platform::Result<VaultAnswer>>> early;
  {
    std::lock_guard lock(prefetchMutex_);
    if (method == "LIST" || method == "GET") {
      if (auto it = prefetched_.find(method + " " + apiPath); it != prefetched_.end()) {
        early = it->second;
        prefetched_.erase(it);
      }
    } else {
      // A write makes every answer fetched ahead of it stale.
      prefetched_.clear();
    }
  }
  if (early) return early->get();
  return send(method, apiPath, body);
}

platform::Result<VaultAnswer> HttpVaultClient::send(const std::string& method, const std::string& apiPath,
                                                    const std::string& body,
                                                    std::optional<std::chrono::milliseconds> timeout) {
  return sendTo(target_, *session_, method, apiPath, body, timeout);
}

platform::Result<VaultAnswer> HttpVaultClient::sendTo(const HttpTarget& target, platform::http::Session& session,
                                                      const std::string& method, const std::string& apiPath,
                                                      const std::string& body,
                                                      std::optional<std::chrono::milliseconds> timeout) {
  platform::http::Call call;
  call.method = method;
  call.url = target.addr + "/v1/" + escapePath(apiPath);
  if (method == "LIST") {
    call.method = "GET";
    call.url += "?list=true";
  }
  if (!target.token.empty()) call.headers.push_back("X-Vault-Token: " + target.token);
  if (!target.nameSpace.empty()) call.headers.push_back("X-Vault-Namespace: " + target.nameSpace);
  call.headers.emplace_back("X-Vault-Request: true");
  if (!body.empty()) call.headers.emplace_back("Content-Type: application/json");
  call.body = body;
  call.timeout = timeout;
  auto answer = session.perform(call);
  trace(method, apiPath, answer.status, answer.elapsed);
  // A TLS connection refused on this side: the server may well have
  // answered, but nothing it says can be believed; a login cannot help.
  if (answer.error && answer.tlsRefused)
    return platform::fail(platform::Error(platform::withoutControls(answer.error->message), ErrorKind::kUntrusted));
  // No whole answer: the server could not be reached or did not answer in time.
  if (answer.error)
    return platform::fail(
        platform::Error(platform::formatf("%s %s/v1/%s: no answer from Vault: %s", method, target.addr, apiPath,
                                          platform::withoutControls(answer.error->message)),
                        ErrorKind::kUnreachable));
  return VaultAnswer{answer.status, std::move(answer.body)};
}

platform::Result<KvVersion> HttpVaultClient::kvVersion(const std::string& path) {
  auto m = mountOf(path);
  if (!m) return platform::fail(m.error());
  return kv(m->version);
}

platform::Status HttpVaultClient::prepareMount(const std::string& path) {
  auto m = mountOf(path);
  if (!m) return platform::fail(m.error());
  return {};
}

platform::Result<HttpVaultClient::Mount> HttpVaultClient::mountOf(const std::string& path) {
  {
    std::lock_guard lock(mountsMutex_);
    for (const auto& [prefix, mount] : mounts_)
      if ((path + "/").starts_with(prefix)) return mount;
  }
  const std::string what = "GET sys/internal/ui/mounts/" + path;
  auto a = request("GET", "sys/internal/ui/mounts/" + path);
  if (!a) return platform::fail(a.error());
  // A server too old to answer this knows only version 1, as the client assumes.
  if (a->status == 404) {
    const auto slash = path.find('/');
    return Mount{path.substr(0, slash) + "/", 1};
  }
  if (a->status != 200) return platform::fail(answerError(what, *a));
  auto parsed = readKvMount(a->body);
  if (!parsed) return platform::fail(parsed.error().wrap(what));
  Mount m{parsed->path, parsed->version == KvVersion::kV2 ? 2 : 1};
  if (!m.path.ends_with('/')) m.path += '/';
  std::lock_guard lock(mountsMutex_);
  mounts_[m.path] = m;
  return m;
}

platform::Result<Secret> HttpVaultClient::read(const std::string& path, bool quiet) {
  auto m = mountOf(path);
  if (!m) return platform::fail(m.error());
  const std::string api = kvPath(path, m->path, m->version, "data");
  auto a = request("GET", api);
  if (!a) return platform::fail(a.error());
  if (a->status == 404) {
    if (saysAbsent(*a)) {
      // The client's words for it, as the client transport shows them.
      if (!quiet) platform::printErr("No value found at " + platform::withoutControls(api) + "\n");
      return platform::fail(platform::Error("GET " + api + ": HTTP 404", ErrorKind::kNotFound));
    }
    // A deleted latest version: 404 with the version's metadata.
    if (isDeletedVersion(a->body)) return platform::fail(platform::Error(path + " is deleted", ErrorKind::kNotFound));
  }
  if (a->status != 200) return platform::fail(answerError("GET " + api, *a));
  if (m->version == 2 && isDeletedVersion(a->body))
    return platform::fail(platform::Error(path + " is deleted", ErrorKind::kNotFound));
  return parseGetResponse(a->body, kv(m->version), path);
}

platform::Result<Secret> HttpVaultClient::get(const std::string& path) { return read(path, false); }
platform::Result<Secret> HttpVaultClient::getQuiet(const std::string& path) { return read(path, true); }

platform::Result<VersionedSecret> HttpVaultClient::getVersioned(const std::string& path) {
  auto m = mountOf(path);
  if (!m) return platform::fail(m.error());
  const std::string api = kvPath(path, m->path, m->version, "data");
  auto a = request("GET", api);
  if (!a) return platform::fail(a.error());
  if (a->status == 404 && saysAbsent(*a)) return VersionedSecret{};
  if (a->status != 200 && !(a->status == 404 && isDeletedVersion(a->body)))
    return platform::fail(answerError("GET " + api, *a));
  if (m->version == 1) {
    auto fields = parseGetResponse(a->body, KvVersion::kV1, path);
    if (!fields) return platform::fail(fields.error());
    return VersionedSecret{.data = std::move(*fields), .version = 0, .exists = true};
  }
  auto version = readKvVersion(a->body);
  if (!version) return platform::fail(version.error().wrap("failed to parse get response"));
  if (isDeletedVersion(a->body)) return VersionedSecret{.data = {}, .version = *version, .exists = false};
  auto data = parseGetResponse(a->body, KvVersion::kV2, path);
  if (!data) return platform::fail(data.error());
  return VersionedSecret{.data = std::move(*data), .version = *version, .exists = true};
}

platform::Result<std::vector<std::string>> HttpVaultClient::listing(const std::string& path) {
  auto m = mountOf(path);
  if (!m) return platform::fail(m.error());
  const std::string api = kvPath(path, m->path, m->version, "metadata");
  auto a = request("LIST", api);
  if (!a) return platform::fail(a.error());
  if (saysAbsent(*a)) return platform::fail(platform::Error("LIST " + api + ": HTTP 404", ErrorKind::kNotFound));
  if (a->status != 200) return platform::fail(answerError("LIST " + api, *a));
  return parseListResponse(a->body, path);
}

platform::Result<std::vector<std::string>> HttpVaultClient::list(const std::string& path) { return listing(path); }
platform::Result<std::vector<std::string>> HttpVaultClient::listQuiet(const std::string& path) { return listing(path); }

platform::Status HttpVaultClient::write(const std::string& path, const Secret& data, std::optional<uint64_t> expected) {
  auto m = mountOf(path);
  if (!m) return platform::fail(m.error());
  const std::string api = kvPath(path, m->path, m->version, "data");
  auto fields = secretJson(data);
  if (!fields) return platform::fail(fields.error().wrap("cannot write " + path));
  std::string body;
  if (m->version == 1) {
    body = *fields;
  } else {
    Json j = {{"data", Json::parse(*fields)}};
    if (expected) j["options"] = {{"cas", *expected}};
    body = j.dump();
  }
  auto a = request("POST", api, body);
  if (!a) return platform::fail(a.error());
  if (a->status == 200 || a->status == 204) return {};
  return platform::fail(answerError("POST " + api, *a));
}

platform::Status HttpVaultClient::put(const std::string& path, const Secret& data) {
  return write(path, data, std::nullopt);
}

platform::Status HttpVaultClient::putChecked(const std::string& path, const Secret& data, uint64_t expected) {
  return write(path, data, expected);
}

platform::Status HttpVaultClient::deletePart(const std::string& path, const char* part) {
  auto m = mountOf(path);
  if (!m) return platform::fail(m.error());
  const std::string api = kvPath(path, m->path, m->version, part);
  auto a = request("DELETE", api);
  if (!a) return platform::fail(a.error());
  if (a->status == 200 || a->status == 204) return {};
  return platform::fail(answerError("DELETE " + api, *a));
}

platform::Status HttpVaultClient::remove(const std::string& path) { return deletePart(path, "data"); }

platform::Status HttpVaultClient::destroy(const std::string& path) { return deletePart(path, "metadata"); }

platform::Result<std::string> HttpVaultClient::lookupSelf() {
  auto a = request("GET", "auth/token/lookup-self");
  if (!a) return platform::fail(a.error());
  if (a->status != 200) return platform::fail(answerError("GET auth/token/lookup-self", *a));
  return std::move(a->body);
}

platform::Result<std::string> HttpVaultClient::sign(const std::string& signPath, const std::string& publicKey,
                                                    std::optional<std::chrono::milliseconds> timeout) {
  auto a = send("POST", signPath, Json{{"public_key", publicKey}}.dump(), timeout);
  if (!a) return platform::fail(a.error());
  if (a->status != 200) return platform::fail(answerError("POST " + signPath, *a));
  auto data = dataOf("POST " + signPath, *a);
  if (!data) return platform::fail(data.error());
  if (!data->contains("signed_key") || !(*data)["signed_key"].is_string())
    return platform::fail("POST " + signPath + ": the answer holds no signed_key");
  return (*data)["signed_key"].get<std::string>();
}

}  // namespace vault
