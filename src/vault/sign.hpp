// Certificate signing by Vault's SSH secrets engine.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace vault {

// Runs `vault write -field=signed_key ssh-client-signer/sign/ec2-user
// public_key=-` (the key on its standard input) and returns the client's
// stdout unchanged. The client's stderr is collected and never shown; a run
// failure comes back unwrapped, of kind kSealed or kUnreachable when the
// client's text says so (an unreachable one ends with ": no answer from
// <VAULT_ADDR>").
// `timeout`: the client is killed once it has run that long.
platform::Result<std::string> signSSHKey(const std::string& publicKey,
                                         std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace vault
