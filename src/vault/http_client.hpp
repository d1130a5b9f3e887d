// The VaultClient that speaks Vault's HTTP API itself: one request per call
// (after the mount's version, asked once per mount and command), many in
// flight at once over one session. Answers map onto the kinds the client
// transport tells apart: 404 with no errors is absent (kNotFound), 403
// refused (kDenied), the check-and-set mismatch a conflict (kConflict); a
// sealed server, a server that does not answer and every other status are
// plain failures whose message names the HTTP status and Vault's own words.
#pragma once

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/http_session.hpp"
#include "vault/kv_client.hpp"

namespace vault {

// What a request needs besides its path: where, as whom, in which namespace.
struct HttpTarget {
  std::string addr;       // "https://vault.example:8200", no trailing "/"
  std::string token;      // empty sends none
  std::string nameSpace;  // X-Vault-Namespace; empty sends none
};

// One answer of Vault's, as the calls below read it.
struct VaultAnswer {
  long status = 0;
  std::string body;
};

class HttpVaultClient final : public VaultClient {
 public:
  HttpVaultClient(HttpTarget target, std::shared_ptr<platform::http::Session> session);

  platform::Result<KvVersion> kvVersion(const std::string& path) override;
  platform::Status remove(const std::string& path) override;
  platform::Result<Secret> get(const std::string& path) override;
  platform::Result<Secret> getQuiet(const std::string& path) override;
  platform::Result<std::vector<std::string>> list(const std::string& path) override;
  platform::Result<std::vector<std::string>> listQuiet(const std::string& path) override;
  platform::Status put(const std::string& path, const Secret& data) override;
  platform::Result<VersionedSecret> getVersioned(const std::string& path) override;
  platform::Status putChecked(const std::string& path, const Secret& data, uint64_t expected) override;
  platform::Status destroy(const std::string& path) override;

  // auth/token/lookup-self: the token's own record (its "data"), or the
  // failure (403 for a token the server does not know).
  platform::Result<std::string> lookupSelf();
  // The SSH engine's signature of `publicKey` (the "signed_key" field).
  // `timeout`: the request gives up once it has waited that long.
  platform::Result<std::string> sign(const std::string& signPath, const std::string& publicKey,
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Asks for the version of the mount holding `path` now, so that a later
  // call on it needs no second round trip.
  platform::Status prepareMount(const std::string& path);

  // Sends now a read the command will make before its first write: the
  // listing ("LIST") of the folder `path` or the reading ("GET") of the
  // secret `path`, in the form a KV version 2 mount (the common kind) takes,
  // so that its answer travels beside the token check. The first call that
  // sends the very same request before any write takes that answer; on a
  // version 1 mount none does, and the answer is dropped unseen.
  void readAhead(const std::string& method, const std::string& path);

  // One request of `method` on /v1/<apiPath>: the answer, or the failure of
  // a server that gave none.
  platform::Result<VaultAnswer> request(const std::string& method, const std::string& apiPath,
                                        const std::string& body = {});

 private:
  struct Mount {
    std::string path;  // "secret/"
    int version = 1;
  };
  platform::Result<Mount> mountOf(const std::string& path);
  platform::Result<VaultAnswer> send(const std::string& method, const std::string& apiPath, const std::string& body,
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // send, with what it needs passed in: a request sent ahead may outlive
  // this client (a login replaces it), so it holds its own copies.
  static platform::Result<VaultAnswer> sendTo(const HttpTarget& target, platform::http::Session& session,
                                              const std::string& method, const std::string& apiPath,
                                              const std::string& body,
                                              std::optional<std::chrono::milliseconds> timeout);
  platform::Result<Secret> read(const std::string& path, bool quiet);
  platform::Result<std::vector<std::string>> listing(const std::string& path);
  platform::Status write(const std::string& path, const Secret& data, std::optional<uint64_t> expected);
  // DELETE on the `part` ("data" or "metadata") of the secret at `path`.
  platform::Status deletePart(const std::string& path, const char* part);

  HttpTarget target_;
  std::shared_ptr<platform::http::Session> session_;
  std::mutex mountsMutex_;
  std::map<std::string, Mount> mounts_;  // by mount path
  // Answers asked for ahead, by "METHOD path". Their requests hold their
  // own copies of what they use: this client may go while they are on their
  // way (a login replaces it).
  std::mutex prefetchMutex_;
  std::map<std::string, std::shared_future<platform::Result<VaultAnswer>>> prefetched_;
};

// Vault's own error text from an error answer: its "errors", the "* "
// lines of a multi-error joined with "; "; the start of the body itself when
// it holds no such list. Control characters come out inert, ready for the
// terminal.
std::string vaultErrorText(const std::string& body);

}  // namespace vault
