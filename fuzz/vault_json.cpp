// The decoders of the vault client's JSON answers (kv list, kv get, and the
// server list read through them) on arbitrary text: an answer, never a crash.
#include <cstdint>
#include <string>

#include "vault/kv_client.hpp"
#include "vault/kv_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  (void)vault::parseListResponse(json);
  (void)vault::parseGetResponse(json);
  (void)vault::readKvList(json);
  (void)vault::readKvData(json);
  return 0;
}
