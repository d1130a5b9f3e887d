// Access to Vault's key/value store. Everything that reads or writes profile,
// key, token, backup or account data takes a VaultClient, so it can be tested
// with an in-memory client; the commands pass a CLIVaultClient, which runs the
// `vault` program once per call. Independent calls may be made from several
// threads at once (vault/parallel.hpp), so an implementation must allow that.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/fs.hpp"
#include "vault/kv_json.hpp"

namespace vault {

class VaultClient {
 public:
  virtual ~VaultClient() = default;
  virtual platform::Status remove(const std::string& path) = 0;
  virtual platform::Result<Secret> get(const std::string& path) = 0;
  virtual platform::Result<std::vector<std::string>> list(const std::string& path) = 0;
  // Replaces the whole secret at path with `data`.
  virtual platform::Status put(const std::string& path, const Secret& data) = 0;
};

// Reads fail with ErrorKind::NotFound only when the client positively says the
// secret or folder is absent: its stderr (passed on to the user's unchanged)
// holds "No value found at", or a get returns a deleted version (exit 0, no
// data). A folder whose every secret is deleted still lists its names, as the
// client prints them; readers find the secrets absent one by one. Any other
// failure (server sealed or unreachable, token refused) is a plain failure.
class CLIVaultClient final : public VaultClient {
 public:
  platform::Status remove(const std::string& path) override;
  platform::Result<Secret> get(const std::string& path) override;
  platform::Result<std::vector<std::string>> list(const std::string& path) override;
  platform::Status put(const std::string& path, const Secret& data) override;
};

// CLIVaultClient::Put with the temporary-file maker made explicit, so tests can
// make a creation fail part-way. Every value goes through its own file made by
// `makeTemp(dir, "vaultkv-")`; all files are removed before returning.
using TempFileMaker = std::function<platform::Result<platform::fs::TempFile>(const std::string&, std::string_view)>;
platform::Status putThroughTempFiles(const std::string& path, const Secret& data, const TempFileMaker& makeTemp);

}  // namespace vault
