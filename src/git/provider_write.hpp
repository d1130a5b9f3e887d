// Writers of provider secrets (push, key generation, token, gh account) all
// start here, so no writer loses data of a profile stored as a single secret,
// and no name can reach outside ~/.ssh or the profile's folder in Vault.
#pragma once

#include <functional>
#include <string>

#include "platform/error.hpp"
#include "vault/kv_client.hpp"

namespace git {

// Changes the provider secret of `provider` in `profile`: `change` gets its
// current fields (an empty table when the client says it is absent) and
// edits them; the result is written check-and-set against the version read,
// and on a conflict everything is read again and `change` applied anew
// (vault::retryOnConflict), so a concurrent writer's fields are never lost.
// When the profile is still a single secret, its fields are first carried
// over into the "github" provider secret (check-and-set as well), or are the
// starting point when `provider` is "github" itself. Any read that fails for
// another reason than absence, a failing `change`, or a failed carry-over is
// returned as the error; nothing more is written then.
platform::Status updateProviderSecret(vault::VaultClient& client, const std::string& profile,
                                      const std::string& provider,
                                      const std::function<platform::Status(vault::Secret&)>& change);

}  // namespace git
