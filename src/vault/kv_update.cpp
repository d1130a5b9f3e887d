#include "vault/kv_update.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/format.hpp"

namespace vault {

namespace {

// The longest wait between two attempts.
constexpr std::chrono::milliseconds kMaxRetryWait{2000};

// Before attempt `next` (1, 2, ...) after one that took `took` and lost to
// another writer: a random wait of up to took * 2^(next - 1), so that writers
// which collided do not read and write in step again.
void waitBeforeRetry(int next, std::chrono::steady_clock::duration took) {
  auto bound = std::chrono::duration_cast<std::chrono::microseconds>(took) * (1 << (next - 1));
  bound = std::min<std::chrono::microseconds>(bound, kMaxRetryWait);
  if (bound.count() <= 0) return;
  const auto wait = std::chrono::microseconds(::arc4random_uniform(static_cast<uint32_t>(bound.count()) + 1));
  std::this_thread::sleep_for(wait);
}

}  // namespace

platform::Status retryOnConflict(const std::string& path, const std::function<platform::Status()>& attempt) {
  platform::Status last;
  for (int i = 0; i < kWriteAttempts; ++i) {
    const auto start = std::chrono::steady_clock::now();
    last = attempt();
    if (last || last.error().kind != platform::ErrorKind::kConflict) return last;
    if (i + 1 < kWriteAttempts) waitBeforeRetry(i + 1, std::chrono::steady_clock::now() - start);
  }
  return platform::fail(last.error().wrap(
      platform::formatf("%s changed in Vault during each of %d attempts to update it", path, kWriteAttempts)));
}

platform::Status updateSecret(VaultClient& client, const std::string& path,
                              const std::function<platform::Status(VersionedSecret&)>& change) {
  return retryOnConflict(path, [&]() -> platform::Status {
    // Reading inside the attempt gives each retry the newer version to check against. `change` can
    // therefore run up to kWriteAttempts times, each time on a new copy.
    auto current = client.getVersioned(path);
    if (!current) return platform::fail(current.error());
    if (auto s = change(*current); !s) return s;
    return client.putChecked(path, current->data, current->version);
  });
}

}  // namespace vault
