// The configuration reader on arbitrary text: it must answer, never crash,
// and a record it accepts must save and read back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto cfg = config::parse(text);
  if (!cfg) {
    if (!cfg.error().message.starts_with("invalid config: line ")) {
      std::fprintf(stderr, "error without a position: %s\n", cfg.error().message.c_str());
      std::abort();
    }
    return 0;
  }
  if (!config::checkEncodable(*cfg)) return 0;
  auto back = config::parse(config::encode(*cfg));
  if (!back || back->vaultAddr != cfg->vaultAddr || back->servers != cfg->servers) {
    std::fprintf(stderr, "accepted record does not survive a save\n");
    std::abort();
  }
  return 0;
}
