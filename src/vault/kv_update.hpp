// Read-modify-write of a secret without losing another writer's change: each
// write is check-and-set against the version read, and a write that meets a
// newer version reads again and applies its change anew.
#pragma once

#include <functional>
#include <string>

#include "platform/error.hpp"
#include "vault/kv_client.hpp"

namespace vault {

// How often a change is tried before giving up on a secret that keeps changing.
inline constexpr int kWriteAttempts = 5;

// Calls `attempt` again while it fails with ErrorKind::kConflict, at most
// kWriteAttempts times in all. Its first other outcome is returned as it is;
// after the last conflict the error reads "<path> changed in Vault during
// each of 5 attempts to update it: ..." and keeps the Conflict kind. Between
// attempts it waits a random time that grows with each conflict (at most 2 s),
// so that writers which collided stop colliding.
platform::Status retryOnConflict(const std::string& path, const std::function<platform::Status()>& attempt);

// Reads the secret at `path` (absent reads as empty, version 0), lets
// `change` edit it, and writes it back check-and-set, retried as above. A
// failing `change` stops everything with its error; nothing is written.
platform::Status updateSecret(VaultClient& client, const std::string& path,
                              const std::function<platform::Status(VersionedSecret&)>& change);

}  // namespace vault
