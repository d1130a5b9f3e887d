// Saving then reading a record gives the same record, whatever its text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  config::Config cfg;
  cfg.vaultAddr = in.ConsumeRandomLengthString(256);
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 16); n > 0 && in.remaining_bytes() > 0; --n) {
    std::string name = in.ConsumeRandomLengthString(2048);
    cfg.servers[name] = in.ConsumeRandomLengthString(256);
  }
  if (!config::checkEncodable(cfg)) return 0;  // Save refuses it; nothing to read back
  const std::string yaml = config::encode(cfg);
  auto back = config::parse(yaml);
  if (!back || back->vaultAddr != cfg.vaultAddr || back->servers != cfg.servers) {
    std::fprintf(stderr, "round trip changed the record:\n%s\n%s\n", yaml.c_str(),
                 back ? "(read back differently)" : back.error().message.c_str());
    std::abort();
  }
  return 0;
}
