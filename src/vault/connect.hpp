// The one place that decides how this command reaches Vault and builds its
// VaultClient: the HTTP transport (HttpVaultClient, one session shared by
// every call of the run) or the client program (CLIVaultClient), as
// vault/transport.hpp chooses. Decided once per run, after the address is
// set (vault::setAddr).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "vault/http_client.hpp"
#include "vault/kv_client.hpp"
#include "vault/transport.hpp"

namespace vault {

// This run's transport; an error (a bad TARN_VAULT_TRANSPORT, an
// unimplemented setting under "http", a bad connection setting, a token that
// cannot be found) names its cause.
platform::Result<Transport> commandTransport();

// The shared HTTP client when the transport is HTTP, else null.
std::shared_ptr<HttpVaultClient> httpClient();

// The client for a handler's calls. `readTimeout` bounds each read of the
// client program (the HTTP transport has its own time limit per request).
platform::Result<std::shared_ptr<VaultClient>> makeClient(
    std::optional<std::chrono::milliseconds> readTimeout = std::nullopt);

// Forgets the decision and everything found for it, so that the next call
// decides anew from the environment as it is then (for tests that change it;
// no client made before may be used after).
void resetConnection();

// Forgets the token found so far: a login has just stored a new one.
void forgetToken();

}  // namespace vault
