// Access to Vault's key/value store. Everything that reads or writes profile,
// key, token, backup or account data takes a VaultClient, so it can be tested
// with an in-memory client; the commands pass a CLIVaultClient, which runs the
// `vault` program once per call. Independent calls may be made from several
// threads at once (vault/parallel.hpp), so an implementation must allow that.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "vault/kv_json.hpp"

namespace vault {

// A secret as read for a check-and-set write.
struct VersionedSecret {
  Secret data;           // empty when the secret is absent or its latest version deleted
  uint64_t version = 0;  // the secret's current version; 0 when it does not exist, and always on KV version 1
  bool exists = false;   // false when absent or when its latest version is deleted
};

// Every call works on KV version 1 and 2 mounts alike, in the plain form
// version 1 offers where it has no other: no versions, no check-and-set, no
// soft delete (what is said below of each call on version 1). A secret read
// has every field, of any JSON type (Secret::others); a write takes them all.
// A read whose answer has a shape not recognised fails, naming the path.
class VaultClient {
 public:
  virtual ~VaultClient() = default;
  // The KV version of the mount holding `path`, learnt once per mount and
  // kept for the client object's life (one command). Fails when it cannot be
  // learnt (the server refuses, is sealed or unreachable; the mount is not a
  // KV mount).
  virtual platform::Result<KvVersion> kvVersion(const std::string& path) = 0;
  // Soft delete: the latest version reads as deleted, earlier ones stay. On
  // KV version 1 the secret is deleted for good.
  virtual platform::Status remove(const std::string& path) = 0;
  virtual platform::Result<Secret> get(const std::string& path) = 0;
  // get, for a secret whose absence is an expected answer (a probe): that
  // answer is kept off the user's terminal. Any other failure is reported as
  // by get, the client's text included.
  virtual platform::Result<Secret> getQuiet(const std::string& path) = 0;
  virtual platform::Result<std::vector<std::string>> list(const std::string& path) = 0;
  // list, for a folder whose absence is an expected answer: as getQuiet.
  virtual platform::Result<std::vector<std::string>> listQuiet(const std::string& path) { return list(path); }
  // Replaces the whole secret at path with `data` (its string fields and its
  // others).
  virtual platform::Status put(const std::string& path, const Secret& data) = 0;

  // The secret with its current version. Absence (or a deleted latest
  // version) is not an error: `exists` is false, and the client's words for
  // it stay off the terminal. Any other failure is an error. On KV version 1
  // the version is always 0.
  virtual platform::Result<VersionedSecret> getVersioned(const std::string& path) = 0;
  // put, only while the secret's current version is `expected` (0: only
  // while it does not exist). Another version fails with ErrorKind::kConflict
  // and changes nothing. On KV version 1, which has no check-and-set, this is
  // a plain put: `expected` is not checked, and a writer that wrote between
  // the caller's read and this write is overwritten.
  virtual platform::Status putChecked(const std::string& path, const Secret& data, uint64_t expected) = 0;
  // Every version and the name itself: nothing stays readable or listed. A
  // server that does not let this user do so fails with ErrorKind::kDenied.
  // On KV version 1 this is the plain delete, which is for good there.
  virtual platform::Status destroy(const std::string& path) = 0;
};

// Reads fail with ErrorKind::kNotFound only when the client positively says the
// secret or folder is absent: its stderr (passed on to the user's unchanged)
// holds "No value found at", or a get returns a deleted version (exit 0, no
// data). A folder whose every secret is deleted still lists its names, as the
// client prints them; readers find the secrets absent one by one. Any other
// failure (server sealed or unreachable, token refused) is a plain failure.
class CLIVaultClient final : public VaultClient {
 public:
  CLIVaultClient() = default;
  // Every read (get, list) killed once it has run this long.
  explicit CLIVaultClient(std::chrono::milliseconds readTimeout) : readTimeout_(readTimeout) {}

  // Asks `read -format=json sys/internal/ui/mounts/<path>`, the call the
  // client itself makes before each kv command, once per mount; a server too
  // old to know that call (404) has version 1 mounts only, as the client
  // concludes too.
  platform::Result<KvVersion> kvVersion(const std::string& path) override;
  platform::Status remove(const std::string& path) override;
  platform::Result<Secret> get(const std::string& path) override;
  platform::Result<Secret> getQuiet(const std::string& path) override;
  platform::Result<std::vector<std::string>> list(const std::string& path) override;
  platform::Result<std::vector<std::string>> listQuiet(const std::string& path) override;
  // The whole secret goes to the client as one JSON object on its standard
  // input (`kv put <path> -`): no value is ever in a file or on a command line.
  platform::Status put(const std::string& path, const Secret& data) override;
  platform::Result<VersionedSecret> getVersioned(const std::string& path) override;
  platform::Status putChecked(const std::string& path, const Secret& data, uint64_t expected) override;
  platform::Status destroy(const std::string& path) override;

 private:
  std::optional<std::chrono::milliseconds> readTimeout_;
  // The mounts learnt so far, shared by copies of this client (one command).
  struct Mounts {
    std::mutex lock;  // held while a mount's version is learnt
    std::vector<KvMount> known;
  };
  std::shared_ptr<Mounts> mounts_ = std::make_shared<Mounts>();
};

// The mount holding `path`, asked of the client as CLIVaultClient::kvVersion
// does, nothing printed: on failure the client's stderr is left in
// `clientText` (when given) for the caller to show or drop.
platform::Result<KvMount> askKvMount(const std::string& path, std::optional<std::chrono::milliseconds> timeout,
                                     std::string* clientText);

}  // namespace vault
