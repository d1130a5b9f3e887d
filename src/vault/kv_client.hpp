// Access to Vault's key/value store. Everything that reads or writes profile,
// key, token, backup or account data takes a VaultClient, so it can be tested
// with an in-memory client; the commands pass a CLIVaultClient, which runs the
// `vault` program once per call. Independent calls may be made from several
// threads at once (vault/parallel.hpp), so an implementation must allow that.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/fs.hpp"
#include "vault/kv_json.hpp"

namespace vault {

// A secret as read for a check-and-set write.
struct VersionedSecret {
  Secret data;           // empty when the secret is absent or its latest version deleted
  uint64_t version = 0;  // the secret's current version; 0 when it does not exist
  bool exists = false;   // false when absent or when its latest version is deleted
};

class VaultClient {
 public:
  virtual ~VaultClient() = default;
  // Soft delete: the latest version reads as deleted, earlier ones stay.
  virtual platform::Status remove(const std::string& path) = 0;
  virtual platform::Result<Secret> get(const std::string& path) = 0;
  // get, for a secret whose absence is an expected answer (a probe): that
  // answer is kept off the user's terminal. Any other failure is reported as
  // by get, the client's text included.
  virtual platform::Result<Secret> getQuiet(const std::string& path) = 0;
  virtual platform::Result<std::vector<std::string>> list(const std::string& path) = 0;
  // list, for a folder whose absence is an expected answer: as getQuiet.
  virtual platform::Result<std::vector<std::string>> listQuiet(const std::string& path) { return list(path); }
  // Replaces the whole secret at path with `data`.
  virtual platform::Status put(const std::string& path, const Secret& data) = 0;

  // The secret with its current version. Absence (or a deleted latest
  // version) is not an error: `exists` is false, and the client's words for
  // it stay off the terminal. Any other failure is an error.
  virtual platform::Result<VersionedSecret> getVersioned(const std::string& path) = 0;
  // put, only while the secret's current version is `expected` (0: only
  // while it does not exist). Another version fails with ErrorKind::kConflict
  // and changes nothing.
  virtual platform::Status putChecked(const std::string& path, const Secret& data, uint64_t expected) = 0;
  // Every version and the name itself: nothing stays readable or listed. A
  // server that does not let this user do so fails with ErrorKind::kDenied.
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

  platform::Status remove(const std::string& path) override;
  platform::Result<Secret> get(const std::string& path) override;
  platform::Result<Secret> getQuiet(const std::string& path) override;
  platform::Result<std::vector<std::string>> list(const std::string& path) override;
  platform::Result<std::vector<std::string>> listQuiet(const std::string& path) override;
  platform::Status put(const std::string& path, const Secret& data) override;
  platform::Result<VersionedSecret> getVersioned(const std::string& path) override;
  platform::Status putChecked(const std::string& path, const Secret& data, uint64_t expected) override;
  platform::Status destroy(const std::string& path) override;

 private:
  std::optional<std::chrono::milliseconds> readTimeout_;
};

// CLIVaultClient::put with the temporary-file maker made explicit, so tests can
// make a creation fail part-way. Every value goes through its own file made by
// `makeTemp(dir, "vaultkv-")`; all files are removed before returning. With
// `expected`, the put is check-and-set ("-cas=N"): a version mismatch fails
// with ErrorKind::kConflict, its client text kept off the terminal (the caller
// retries); any other failure's text reaches the terminal as usual.
using TempFileMaker = std::function<platform::Result<platform::fs::TempFile>(const std::string&, std::string_view)>;
platform::Status putThroughTempFiles(const std::string& path, const Secret& data, const TempFileMaker& makeTemp,
                                     std::optional<uint64_t> expected = std::nullopt);

}  // namespace vault
