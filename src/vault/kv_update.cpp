/*
 * Runs read, change and checked write as one attempt and repeats the whole attempt on a conflict,
 * so the change is applied to freshly read data.
 */
#include "vault/kv_update.hpp"

#include "platform/format.hpp"

namespace vault {

platform::Status retryOnConflict(const std::string& path, const std::function<platform::Status()>& attempt) {
  platform::Status last;
  for (int i = 0; i < kWriteAttempts; ++i) {
    last = attempt();
    if (last || last.error().kind != platform::ErrorKind::kConflict) return last;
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
