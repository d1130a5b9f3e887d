// The decoders of the vault client's JSON answers (kv list, kv get, and the
// server list read through them) on arbitrary text: an answer, never a crash.
#include <cstdint>
#include <string>

#include "vault/kv_client.hpp"
#include "vault/kv_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  const std::string path = "secret/a/b";
  (void)vault::parseListResponse(json, path);
  (void)vault::readKvList(json);
  for (auto version : {vault::KvVersion::kV1, vault::KvVersion::kV2}) {
    (void)vault::parseGetResponse(json, version, path);
    (void)vault::readKvData(json, version);
  }
  return 0;
}
